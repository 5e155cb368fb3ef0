/*
 * Checks the banner WindowPlaceNotice builds from values handed to it: the processes named beside
 * the window, the prompts that wait, what each process runs, the installed path and, for some
 * cases, who holds the link socket. The small builders make those values, and tables of cases send
 * them through WindowPlaceNotice::of, which answers with a notice or with none. A process is tied
 * together across the lists by its id, so the id in a StandingProcess has to match the one in its
 * NamedProcess. Titles are compared whole and the longer detail by fragments; the sentences said
 * after an End or a failed Show are checked on their own.
 */
#include "QuorvanePresentation/projections/WindowPlaceNotice.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

// What the window says above the page while another process stands in its place or claims
// it: who, by the executable the kernel names and its command line, whether that is the
// installed quorvane or may be another window of the owner's, whether this window's own
// request waits, what the End button ends (every process named) and what the Show button
// brings forward.
namespace quorvane {
namespace window_place_notice_tests {

using platform::StandingProcess;
using Place = StandingProcess::Place;

// Passed to each call of WindowPlaceNotice::of as the path to compare executables with. An
// executable equal to it is expected to read "the installed quorvane"; /usr/bin/python3.11 is
// expected to read "not the installed quorvane". In hidden() the same path is only a command line,
// and there the words stay at "may be".
constexpr const char* kInstalled = "/usr/local/bin/quorvane";

// The default program is the name a process gives itself. Many cases leave it at "quorvane" while
// python() supplies another executable for the same id, so a title that says python3.11 shows that
// the executable wins over the given name. With stands false the process only claims the place.
StandingProcess window(pid_t process, bool stands, std::string program = "quorvane") {
    return {process, std::move(program), Place::window, {}, stands};
}

// Titles are expected to show the last part of the executable's path, python3.11, while the detail
// shows the full path and the command line. The last member is left at its default, which is what
// separates this from hidden().
NamedProcess python(pid_t process) {
    return {process, "/usr/bin/python3.11", "python3 hold.py --as-window"};
}

// A process that runs but lets no other read its executable, as every Quorvane process does.
NamedProcess hidden(pid_t process) {
    // The final true goes with the empty executable and tells a running process from one that is
    // gone: the entry {4243, "", ""} used below has no executable either, but lacks the flag, and
    // is expected to read "Process 4243 has ended."
    return {process, "", kInstalled, true};
}

// A passphrase this window asks for itself. With shown false it is the request that waits, which
// puts "Your request waits" at the front of a title; with shown true it has its turn and the title
// says nothing of waiting.
platform::WaitingPrompt own(bool shown) {
    platform::WaitingPrompt prompt;
    // Differs from the 9 that approval() uses, so the check on showsPrompt can tell which of two
    // waiting prompts the Show button would bring forward.
    prompt.id = 7;
    prompt.kind = platform::PromptKind::passphrase;
    prompt.shown = shown;
    // What makes the request count as this window's. approval() leaves it unset, and an approval
    // that waits alone is expected to raise no notice.
    prompt.ofThisProcess = true;
    return prompt;
}

// An agent's approval, on screen or in line: this window shows it, but it is not its own.
platform::WaitingPrompt approval(bool shown) {
    platform::WaitingPrompt prompt;
    // The id expected in showsPrompt when the button reads "Show prompt": with approval(true) and
    // own(false) together, the prompt brought forward is the approval on screen, 9, and not this
    // window's own, 7.
    prompt.id = 9;
    prompt.kind = platform::PromptKind::approval;
    prompt.subject = "github.rate_limit";
    prompt.shown = shown;
    return prompt;
}

// Each case describes one situation and the full outcome expected of it. Fields a case leaves out
// are still compared, at the defaults given in Case, so a button or offer that turns up where none
// was listed fails the case.
TEST(WindowPlaceNotice, SaysWhoStandsOrClaimsByWhatTheyRunAndOffersToEndThem) {
    // The cases are filled in by position, so the order of these members matters. A new member
    // belongs at the end with a default; put in the middle, it would shift the values of the cases
    // that follow the old order.
    struct Case {
        const char* what;
        // The order counts: ends is expected to keep it, as with 4242 before 4101 where both are
        // listed that way round.
        std::vector<StandingProcess> beside;
        std::vector<platform::WaitingPrompt> prompts;
        // What was read about each process, matched to beside by id. Where an entry has no
        // executable, as {4243, "", ""}, the title falls back to the name the process gave itself.
        std::vector<NamedProcess> named;
        // None: nothing is said.
        std::optional<std::string> title;
        // Fragments that each have to occur somewhere in the detail. Text between them is not
        // checked, and an empty list checks nothing of the detail, so wording that matters has to
        // be listed here.
        std::vector<std::string> inDetail;
        // Each process the End button acts on, including those the title only counts: a title may
        // say "and 3 more", but the ids behind it still have to be here.
        std::vector<pid_t> ends;
        // Left empty where there is nobody to end. The button's text is then not compared at all,
        // as the check below reads it only when ends has an entry.
        std::string endButton;
        // Empty both where no window may be shown and where several processes are offered one by
        // one, since each offer then carries the window it shows.
        std::string showButton = {};
        // True in the cases where the process that stands is the installed quorvane or hides what
        // it runs. A process seen to run python3.11 may stand too, but this window does not stand
        // aside for it.
        bool standsAside = false;
        // The process whose window the Show button brings forward.
        pid_t window = 0;
        // What each of them is offered, where they differ.
        std::vector<WindowPlaceNotice::Offer> offers = {};
    };
    // One process that stands and twenty-nine that only claim, all running the same program. No
    // window of theirs is offered to be shown, so the case expects the single End button and no
    // separate offers.
    std::vector<StandingProcess> thirty;
    std::vector<NamedProcess> thirtyNamed;
    for (pid_t process = 5000; process < 5030; ++process) {
        // True for 5000 alone. The title then names just that process, and the other 29 appear in
        // the detail as "29 other processes claim the place too."
        thirty.push_back(window(process, process == 5000));
        thirtyNamed.push_back(python(process));
    }
    // All thirty ids in ascending order, the order in which they were listed beside the window.
    // The button's "30" counts this list, not the one process named in the title.
    std::vector<pid_t> thirtyEnds;
    for (pid_t process = 5000; process < 5030; ++process) {
        thirtyEnds.push_back(process);
    }
    // Expected only of a process that hides its executable. It leaves open whether the process is
    // a Quorvane window, because nothing read about it can settle that.
    const std::string mayBe = "It may be a second Quorvane window, or another program that "
                              "hides what it runs.";
    // Expected whenever this window stands aside. It is joined to the sentence before it in one
    // fragment, so the case also checks that the two follow each other directly and in this order.
    const std::string aside = "A Quorvane window shows your prompts and every request that "
                              "waits; once it is closed, this one takes its place. If you did "
                              "not open it, end it.";
    // The title and the offers shorten long lists by different rules. Six hidden claimants give
    // "4101, 4102, 4103 and 3 more" in the title, but four offers: 4101, 4102 and 4103 singly,
    // then 4104 to 4106 under "End the other 3 processes". That last offer has window 0, as it
    // covers several processes. With three claimants each gets an offer of its own. Two groups
    // that share a name are told apart in the title alone: 4846 becomes "syncd, executable hidden"
    // while 6099 stays "syncd".
    const std::vector<Case> cases = {
        {"nobody beside and nothing of this window's waits", {}, {own(true)}, {}, std::nullopt,
         {}, {}, ""},
        {"nobody beside, this window's request waits behind an agent's approval on screen",
         {},
         {approval(true), own(false)},
         {},
         "Your request waits: the prompt on screen goes first.",
         {"On screen first: ", "Waiting for your approval in its prompt.",
          "Quorvane's prompts take turns: yours comes in its turn, when that one is answered or "
          "gives way to the next."},
         {},
         "",
         "Show prompt"},
        {"nobody beside, this window's request waits between two turns: on its way to its own",
         {},
         {own(false)},
         {},
         std::nullopt,
         {},
         {},
         ""},
        {"nobody beside, an agent's approval waits but nothing of this window's does",
         {},
         {approval(true)},
         {},
         std::nullopt,
         {},
         {},
         ""},
        {"only an agent's place is shared: the sheet says so, not the banner",
         {{4300, "node", Place::client, "Road agent", true}},
         {},
         {},
         std::nullopt,
         {},
         {},
         ""},
        {"a process that only says it is the window stands, and this window's request waits",
         {window(4242, true, "quorvane")},
         {own(false)},
         {python(4242)},
         "Your request waits: process 4242 (python3.11) stands as Quorvane's window.",
         {"Process 4242 runs /usr/bin/python3.11, not the installed quorvane; its command line: "
          "python3 hold.py --as-window.",
          "If you did not open it as Quorvane's window, end it."},
         {4242},
         "End process 4242"},
        {"it stands, and this window's own prompt is on screen",
         {window(4242, true)},
         {own(true)},
         {python(4242)},
         "Process 4242 (python3.11) stands as Quorvane's window.",
         {"It reads every request that waits"},
         {4242},
         "End process 4242"},
        {"the installed quorvane stands: this one stands aside, offers to show it and to end it",
         {window(4100, true)},
         {own(false)},
         {{4100, kInstalled, "quorvane"}},
         "Your request waits: this window stands aside for process 4100 (quorvane), which "
         "stands as Quorvane's window.",
         {"Process 4100 runs /usr/local/bin/quorvane, the installed quorvane; its command line: "
          "quorvane. " + aside},
         {4100},
         "End process 4100",
         "Show that window",
         true,
         4100},
        {"a process that hides what it runs stands: it may be a window of the owner's, or not",
         {window(4100, true)},
         {},
         {hidden(4100)},
         "This window stands aside for process 4100 (quorvane), which stands as Quorvane's "
         "window.",
         {"Process 4100 runs a program that hides its executable, as Quorvane's own windows do; "
          "its command line: /usr/local/bin/quorvane. " + mayBe + " " + aside},
         {4100},
         "End process 4100",
         "Show that window",
         true,
         4100},
        {"the first window: a process that hides what it runs claims beside it",
         {window(4101, false)},
         {},
         {hidden(4101)},
         "Another process claims Quorvane's window: process 4101 (quorvane).",
         {"Process 4101 runs a program that hides its executable, as Quorvane's own windows do; "
          "its command line: /usr/local/bin/quorvane.",
          "This window keeps its place; the prompts of that process wait with those of the "
          "callers you did not enroll. It may be a second Quorvane window, which waits so "
          "beside this one, or another program that hides what it runs. If you did not open "
          "it, end it."},
         {4101},
         "End process 4101",
         "Show that window",
         false,
         4101},
        {"two that hide what they run claim: either may be a window, or not; each is offered",
         {window(4101, false), window(4102, false)},
         {},
         {hidden(4101), hidden(4102)},
         "2 other processes claim Quorvane's window: processes 4101 and 4102 (quorvane).",
         {"This window keeps its place; the prompts of those processes wait",
          "Processes 4101 and 4102 may be Quorvane windows, which wait so beside this one, or "
          "other programs that hide what they run. End those you did not open."},
         {4101, 4102},
         "End these 2 processes",
         "",
         false,
         0,
         {{"Process 4101 (quorvane)", {4101}, "End process 4101", 4101},
          {"Process 4102 (quorvane)", {4102}, "End process 4102", 4102}}},
        {"a stranger stands beside one that hides what it runs: each is offered to be ended",
         {window(4242, true), window(4101, false)},
         {},
         {python(4242), hidden(4101)},
         "Process 4242 (python3.11) stands as Quorvane's window.",
         {"1 other process claims the place too."},
         {4242, 4101},
         "End these 2 processes",
         "",
         false,
         0,
         {{"Process 4242 (python3.11)", {4242}, "End process 4242", 0},
          {"Process 4101 (quorvane)", {4101}, "End process 4101", 4101}}},
        {"a stranger and a hidden one claim: the hidden one may be a second window, and shown",
         {window(4242, false), window(4101, false)},
         {},
         {python(4242), hidden(4101)},
         "2 other processes claim Quorvane's window: processes 4242 (python3.11); 4101 "
         "(quorvane).",
         {"Process 4101 runs a program that hides its executable",
          "Process 4101 may be a second Quorvane window, which waits so beside this one, or "
          "another program that hides what it runs. End those you did not open."},
         {4242, 4101},
         "End these 2 processes",
         "",
         false,
         0,
         {{"Process 4242 (python3.11)", {4242}, "End process 4242", 0},
          {"Process 4101 (quorvane)", {4101}, "End process 4101", 4101}}},
        {"six that hide what they run: four offered one by one, the rest together",
         {window(4101, false), window(4102, false), window(4103, false), window(4104, false),
          window(4105, false), window(4106, false)},
         {},
         {hidden(4101), hidden(4102), hidden(4103), hidden(4104), hidden(4105), hidden(4106)},
         "6 other processes claim Quorvane's window: processes 4101, 4102, 4103 and 3 more "
         "(quorvane).",
         {"End those you did not open."},
         {4101, 4102, 4103, 4104, 4105, 4106},
         "End these 6 processes",
         "",
         false,
         0,
         {{"Process 4101 (quorvane)", {4101}, "End process 4101", 4101},
          {"Process 4102 (quorvane)", {4102}, "End process 4102", 4102},
          {"Process 4103 (quorvane)", {4103}, "End process 4103", 4103},
          {"Processes 4104, 4105 and 4106 (quorvane)", {4104, 4105, 4106},
           "End the other 3 processes", 0}}},
        {"thirty claim, the first stands: named by executable, the rest counted",
         thirty,
         {own(false)},
         thirtyNamed,
         "Your request waits: process 5000 (python3.11) stands as Quorvane's window.",
         {"29 other processes claim the place too."},
         thirtyEnds,
         "End these 30 processes"},
        {"this window stands; others claim, named by what the kernel says, not their argv",
         {window(4242, false, "quorvane"), window(4243, false, "quorvane")},
         {},
         {python(4242), {4243, "", ""}},
         "2 other processes claim Quorvane's window: processes 4242 (python3.11); 4243 "
         "(quorvane).",
         {"Process 4242 runs /usr/bin/python3.11, not the installed quorvane",
          "Process 4243 has ended.",
          "This window keeps its place; the prompts of those processes wait"},
         {4242, 4243},
         "End these 2 processes",
         "",
         false,
         0,
         {{"Process 4242 (python3.11)", {4242}, "End process 4242", 0},
          {"Process 4243 (quorvane)", {4243}, "End process 4243", 0}}},
        // Two programs are told by their executables; the rest are counted, each count in
        // its own number.
        {"three claim, each running a program of its own: the third counted as one",
         {window(4242, false), window(4243, false), window(4244, false)},
         {},
         {python(4242), {4243, "/usr/bin/node", "node hold.js"},
          {4244, "/usr/bin/ruby3.1", "ruby hold.rb"}},
         "3 other processes claim Quorvane's window: processes 4242 (python3.11); 4243 (node); "
         "4244 (ruby3.1).",
         {"Process 4243 runs /usr/bin/node, not the installed quorvane; its command line: node "
          "hold.js. 1 more runs another program."},
         {4242, 4243, 4244},
         "End these 3 processes",
         "",
         false,
         0,
         {{"Process 4242 (python3.11)", {4242}, "End process 4242", 0},
          {"Process 4243 (node)", {4243}, "End process 4243", 0},
          {"Process 4244 (ruby3.1)", {4244}, "End process 4244", 0}}},
        {"five claim over four programs: the three past the first two counted together",
         {window(4242, false), window(4243, false), window(4244, false), window(4245, false),
          window(4246, false)},
         {},
         {python(4242), {4243, "/usr/bin/node", "node hold.js"},
          {4244, "/usr/bin/ruby3.1", "ruby hold.rb"}, {4245, "/usr/bin/ruby3.1", "ruby hold.rb"},
          {4246, "/usr/bin/perl", "perl hold.pl"}},
         "5 other processes claim Quorvane's window: processes 4242 (python3.11); 4243 (node); "
         "4244 and 4245 (ruby3.1); 4246 (perl).",
         {"its command line: node hold.js. 3 more run other programs."},
         {4242, 4243, 4244, 4245, 4246},
         "End these 5 processes",
         "",
         false,
         0,
         {{"Process 4242 (python3.11)", {4242}, "End process 4242", 0},
          {"Process 4243 (node)", {4243}, "End process 4243", 0},
          {"Process 4244 (ruby3.1)", {4244}, "End process 4244", 0},
          {"Processes 4245 (ruby3.1); 4246 (perl)", {4245, 4246}, "End the other 2 processes",
           0}}},
        {"one that hides what it runs and one that shows it claim under one name: told apart",
         {window(4846, false, "syncd"), window(6099, false, "syncd")},
         {},
         {{4846, "", "syncd --daemon", true}, {6099, "/usr/bin/syncd", "syncd --daemon"}},
         "2 other processes claim Quorvane's window: processes 4846 (syncd, executable hidden); "
         "6099 (syncd).",
         {"Process 4846 runs a program that hides its executable",
          "Process 6099 runs /usr/bin/syncd, not the installed quorvane"},
         {4846, 6099},
         "End these 2 processes",
         "",
         false,
         0,
         {{"Process 4846 (syncd)", {4846}, "End process 4846", 4846},
          {"Process 6099 (syncd)", {6099}, "End process 6099", 0}}},
        {"one claims while this window's request waits: its prompts, not theirs",
         {window(4242, false)},
         {own(false)},
         {python(4242)},
         "Your request waits while another process claims Quorvane's window: process 4242 "
         "(python3.11).",
         {"This window keeps its place; the prompts of that process wait with those of the "
          "callers you did not enroll. If you did not start it, end it."},
         {4242},
         "End process 4242"},
    };
    for (const Case& c : cases) {
        // Puts the case's description into the message of any check that fails in this pass;
        // without it a failure in the loop would show the line but not which case was running.
        SCOPED_TRACE(c.what);
        // Called without the two link socket arguments, so what is said here rests on the
        // processes and prompts alone. The next test covers the holders.
        const auto notice = WindowPlaceNotice::of(c.beside, c.prompts, c.named, kInstalled);
        // Has to come before the values are read. Once both sides agree, a notice that exists
        // implies a title that exists, so dereferencing either is valid below. A mismatch ends the
        // whole test, and the later cases do not run.
        ASSERT_EQ(notice.has_value(), c.title.has_value());
        // Reached by the cases that expect silence, whose title is nullopt. Their other fields are
        // not read.
        if (!notice) {
            continue;
        }
        EXPECT_EQ(notice->title, *c.title);
        // The detail is printed when a fragment is missing, because the comparison with npos would
        // by itself show only two positions.
        for (const std::string& part : c.inDetail) {
            EXPECT_NE(notice->detail.find(part), std::string::npos) << notice->detail;
        }
        // Compares order as well as content, so the same ids listed another way round would fail.
        EXPECT_EQ(notice->ends, c.ends);
        // When nobody is to be ended, the button's text counts as empty whatever the notice holds.
        // A caller therefore has to look at ends before it shows the button.
        EXPECT_EQ(notice->ends.empty() ? std::string() : notice->endButton, c.endButton);
        EXPECT_EQ(notice->showButton, c.showButton);
        EXPECT_EQ(notice->standsAside, c.standsAside);
        // A process id, or 0 for none. It is 4100 where a single hidden or installed process
        // stands, and 0 where several processes each have their own offer.
        EXPECT_EQ(notice->showsWindow, c.window);
        // Compares the label, the ids, the button text and the window of each offer. The cases
        // with a single process expect no offers, as the main buttons already cover it.
        EXPECT_EQ(notice->offers, c.offers);
        // Only a prompt on screen is brought forward, and only where nobody is named.
        EXPECT_EQ(notice->showsPrompt, c.showButton == "Show prompt" ? 9u : 0u);
        // Nothing that may or may not be Quorvane's is told as the owner's window, or to be
        // used and left alone.
        for (const std::string& words : {notice->title, notice->detail}) {
            // Refuses only the hedged wording. A process read as gone is still expected to be told
            // plainly, as in "Process 4243 has ended.", which does not contain these words.
            EXPECT_EQ(words.find("may have ended"), std::string::npos) << words;
            // The shorter "a second Quorvane window" is allowed and even expected behind "It may
            // be"; what must not appear is the claim that such a window is the owner's.
            EXPECT_EQ(words.find("a second Quorvane window of yours"), std::string::npos) << words;
            EXPECT_EQ(words.find("Use it"), std::string::npos) << words;
        }
    }
}

// What a window opened beside the process that holds Quorvane's link socket says of it: why
// its start did not believe it, what it may be, and End aimed at the process that holds the
// socket now; where no process can be told, it says so and offers no End.
TEST(WindowPlaceNotice, SaysWhoHoldsTheLinkSocketAndOffersToEndOnlyAProcessItCanTell) {
    // Filled in by position like the table above. The members with defaults come last, and a case
    // that needs a late one, such as besideHolder, has to spell out the ones before it.
    struct Case {
        const char* what;
        // Who or what is at the link socket. It either names a process, or has process 0 for one
        // that cannot be told, or describes something lying at the path, in which case no process
        // is set.
        LinkHolder holder;
        std::vector<NamedProcess> named;
        std::string title;
        std::vector<std::string> inDetail;
        // The holder comes first and the process from besideHolder second, as in {4303, 4306}. An
        // id that arrives by two routes is listed once: 4303 as holder and also in beside, or as
        // both holders, still gives {4303}.
        std::vector<pid_t> ends;
        pid_t window = 0;
        // What the service names beside this window meanwhile.
        std::vector<StandingProcess> beside = {};
        // True for a window that opened beside the holder. The cases whose holder has the reason
        // inThisWindowsPlace set it to false, since there this window keeps its place and only the
        // socket is out of reach.
        bool standsAside = true;
        // What holds the socket this window listens at beside the holder.
        std::optional<LinkHolder> besideHolder = std::nullopt;
    };
    // Makes a holder that is a process. The two flags carry what it answered when asked to bring
    // its window forward, and they change the detail: with showedNoWindow, saidWaits gives the
    // sentence about a prompt nobody vouches for, and neither flag gives "it brought none
    // forward".
    const auto held = [](pid_t process, LinkHolder::Why why, bool saidShown = false,
                         bool saidWaits = false) {
        LinkHolder holder;
        // Zero means the holder could not be told. The title then says "A process Quorvane cannot
        // tell", and ends is expected to stay empty, so there is no id that an End could be aimed
        // at.
        holder.process = process;
        // The same in each holder made here, as is startTicks below. No expected sentence mentions
        // either, so these cases do not show what a different start would change.
        holder.started = 1'700'000'000'000'000;
        holder.startTicks = 4242;
        holder.why = why;
        holder.saidShown = saidShown;
        holder.saidWaits = saidWaits;
        return holder;
    };
    // Makes a holder that is a thing lying at the socket's path and not a process. The process id
    // keeps its default, and the cases expect nothing to end on its account.
    const auto lying = [](LinkHolder::Lying what, std::string leadsTo = {}) {
        LinkHolder holder;
        holder.why = LinkHolder::Why::inThisWindowsPlace;
        holder.lying = what;
        holder.path = "/run/user/1000/quorvane/desktop-links";
        // Used by the symbolic link cases, where the detail repeats the target. It stays empty for
        // a plain file or a directory, which lead nowhere.
        holder.leadsTo = std::move(leadsTo);
        return holder;
    };
    // The folder the socket lies in, no private folder of the owner's.
    const auto folder = [](LinkHolder::Lying what, unsigned mode = 0, std::string leadsTo = {}) {
        // Like lying(), but for trouble one level up, in the folder that contains the socket. The
        // kind of trouble decides the sentence, and the path and mode fill it in.
        LinkHolder holder;
        holder.why = LinkHolder::Why::inThisWindowsPlace;
        holder.lying = what;
        // A missing runtime folder is reported by its own path, /run/user/1000, because the
        // quorvane folder inside it cannot exist either. The other kinds are reported at the
        // quorvane folder itself.
        holder.path = what == LinkHolder::Lying::folderMissing ? "/run/user/1000"
                                                                 : "/run/user/1000/quorvane";
        // Given in octal and expected in the text as four digits: 0755 reads "has mode 0755". The
        // case of another user's folder has 0700, the very mode the advice asks for, to show that
        // ownership is reported even when the mode would do.
        holder.mode = mode;
        holder.leadsTo = std::move(leadsTo);
        return holder;
    };
    // The title of each case whose reason is showedNoWindow. It stays the same when another
    // process holds the second socket too; that is added to the detail and to ends only.
    const std::string noWindow =
        "Process 4303 (python3.11) stands as Quorvane's window, but showed no window, so this "
        "window opened beside it.";
    // Expected when the holder answered that a prompt waits, which is saidWaits. The answer is
    // reported as the holder's own word, next to the fact that no vouched-for prompt was on
    // screen.
    const std::string noPrompt =
        "Asked to bring its window forward, it answered that a Quorvane prompt waits for your "
        "answer, but no prompt the broker service vouches for was on screen.";
    // What the owner is offered depends on what can be told. A process with an id gets an End, and
    // a holder counted as the window or hiding its executable is offered to be shown as well.
    // Something lying at the path gets a command to remove or mend it, or other advice where no
    // command of the owner's would help. In the last case both kinds meet: the claimant 4305 takes
    // the title and the End, while the symbolic link is told in the detail.
    const std::vector<Case> cases = {
        {"a process the service does not count as the window",
         held(4300, LinkHolder::Why::notTheWindow),
         {python(4300)},
         "Process 4300 (python3.11) holds Quorvane's link socket, so this window opened beside it.",
         {"The broker service does not count it as Quorvane's window, so what it answered when "
          "asked to bring the window forward was not taken at its word.",
          "Until it ends, links you open and each start of Quorvane go to it; then this window "
          "takes the socket.",
          "If you did not open it as Quorvane's window, end it."},
         {4300}},
        {"one that hides what it runs: it may be a second window, and is offered to be shown",
         held(4301, LinkHolder::Why::notTheWindow),
         {hidden(4301)},
         "Process 4301 (quorvane) holds Quorvane's link socket, so this window opened beside it.",
         {"It may be a second Quorvane window, or another program that hides what it runs."},
         {4301},
         4301},
        {"no service to ask: it said its window came forward, and none did",
         held(4302, LinkHolder::Why::broughtNone, true),
         {python(4302)},
         "Process 4302 (python3.11) holds Quorvane's link socket, so this window opened beside it.",
         {"Asked to bring Quorvane's window forward, it answered that it had, but none of its "
          "windows became active."},
         {4302}},
        {"the one that listened ended and the holder hides: none can be told, none is ended",
         held(0, LinkHolder::Why::notTheWindow),
         {},
         "A process Quorvane cannot tell holds Quorvane's link socket, so this window opened "
         "beside it.",
         {"Quorvane cannot tell which it is and offers no End.",
          "End the programs of yours that you did not start, or log out and in again."},
         {}},
        {"the window the service counts named a prompt nobody vouches for: shown and ended",
         held(4303, LinkHolder::Why::showedNoWindow, false, true),
         {python(4303)},
         noWindow,
         {noPrompt, "It holds Quorvane's link socket: until it ends, links you open and each start "
                    "of Quorvane go to it; then this window takes the socket.",
          "Show that window finds any window it has; if you did not open it as Quorvane's "
          "window, end it."},
         {4303},
         4303},
        {"the same once the service names it standing beside this window",
         held(4303, LinkHolder::Why::showedNoWindow, false, true),
         {python(4303)},
         noWindow,
         {noPrompt, "Process 4303 runs /usr/bin/python3.11"},
         {4303},
         4303,
         {window(4303, true)}},
        {"the window the service counts kept its window where it was",
         held(4303, LinkHolder::Why::showedNoWindow),
         {python(4303)},
         noWindow,
         {"Asked to bring its window forward, it brought none forward."},
         {4303},
         4303},
        {"another process took the socket's name from this window",
         held(4304, LinkHolder::Why::inThisWindowsPlace),
         {python(4304)},
         "Process 4304 (python3.11) holds Quorvane's link socket in this window's place.",
         {"Links you open and each start of Quorvane go to it until it ends; then this window "
          "takes the socket again.",
          "If you did not start it, end it."},
         {4304},
         0,
         {},
         false},
        {"a process that cannot be told took the socket's name from this window",
         held(0, LinkHolder::Why::inThisWindowsPlace),
         {},
         "A process Quorvane cannot tell holds Quorvane's link socket in this window's place.",
         {"Quorvane cannot tell which it is and offers no End."},
         {},
         0,
         {},
         false},
        {"a plain file lies at the socket's path: named, with how to remove it, and no End",
         lying(LinkHolder::Lying::file),
         {},
         "A plain file lies where Quorvane's link socket belongs, so links cannot reach this "
         "window.",
         {"/run/user/1000/quorvane/desktop-links is a plain file, not the socket Quorvane's "
          "window listens on: the links you open and each start of Quorvane cannot reach the "
          "window there,",
          "remove it from a terminal (`rm /run/user/1000/quorvane/desktop-links`); the window "
          "listens there again within a few seconds."},
         {},
         0,
         {},
         false},
        {"a directory lies there",
         lying(LinkHolder::Lying::directory),
         {},
         "A directory lies where Quorvane's link socket belongs, so links cannot reach this "
         "window.",
         {"desktop-links is a directory,", "(`rm -r /run/user/1000/quorvane/desktop-links`)"},
         {},
         0,
         {},
         false},
        {"a symbolic link to another process's socket: nothing is handed through it",
         lying(LinkHolder::Lying::symbolicLink, "/tmp/other program's.sock"),
         {},
         "A symbolic link lies where Quorvane's link socket belongs, so links cannot reach this "
         "window.",
         {"desktop-links is a symbolic link to /tmp/other program's.sock, not the socket",
          "nothing is handed on through it."},
         {},
         0,
         {},
         false},
        {"the window the service counts showed none, and another process holds the socket this "
         "window listens at beside it: both named, and End ends both",
         held(4303, LinkHolder::Why::showedNoWindow),
         {python(4303), python(4306)},
         noWindow,
         {"Asked to bring its window forward, it brought none forward.",
          "Process 4306 (python3.11) holds the socket where this window listens for later starts "
          "of Quorvane beside it, so they cannot ask this window there; if you did not start it, "
          "end it."},
         {4303, 4306},
         4303,
         {},
         true,
         held(4306, LinkHolder::Why::inThisWindowsPlace)},
        {"the one the service counts holds the socket beside it too: said so",
         held(4303, LinkHolder::Why::showedNoWindow),
         {python(4303)},
         noWindow,
         {"Process 4303 also holds the socket where this window listens for later starts of "
          "Quorvane beside it, so they cannot ask this window there."},
         {4303},
         4303,
         {},
         true,
         held(4303, LinkHolder::Why::inThisWindowsPlace)},
        {"what lies there beside it is no socket: nothing more is named",
         held(4303, LinkHolder::Why::showedNoWindow),
         {python(4303)},
         noWindow,
         {"Asked to bring its window forward, it brought none forward."},
         {4303},
         4303,
         {},
         true,
         lying(LinkHolder::Lying::file)},
        {"the socket's folder is open to others: named with its mode and the chmod that mends it",
         folder(LinkHolder::Lying::folderMode, 0755),
         {},
         "The folder of Quorvane's link socket has mode 0755, so links cannot reach this window.",
         {"/run/user/1000/quorvane, the folder Quorvane's link socket lies in, has mode 0755, and "
          "only a folder of mode 0700, yours alone, is trusted: the links you open and each start "
          "of Quorvane cannot reach the window through it.",
          "(`chmod 700 /run/user/1000/quorvane`); links reach the window again within a few "
          "seconds."},
         {},
         0,
         {},
         false},
        {"the socket's folder is the owner's own but not writable",
         folder(LinkHolder::Lying::folderMode, 0500),
         {},
         "The folder of Quorvane's link socket has mode 0500, so links cannot reach this window.",
         {"has mode 0500,", "(`chmod 700 /run/user/1000/quorvane`)"},
         {},
         0,
         {},
         false},
        {"a symbolic link where the socket's folder belongs: the rm of the link alone",
         folder(LinkHolder::Lying::folderLink, 0, "/tmp/elsewhere's folder"),
         {},
         "A symbolic link lies where the folder of Quorvane's link socket belongs, so links "
         "cannot reach this window.",
         {"is a symbolic link to /tmp/elsewhere's folder, which no start of Quorvane follows",
          "(`rm /run/user/1000/quorvane`), which leaves what it leads to as it is; the window "
          "makes its folder there again"},
         {},
         0,
         {},
         false},
        {"a plain file where the socket's folder belongs",
         folder(LinkHolder::Lying::folderNotAFolder),
         {},
         "Something other than a folder lies where the folder of Quorvane's link socket belongs, "
         "so links cannot reach this window.",
         {"/run/user/1000/quorvane, where the folder of Quorvane's link socket belongs, is no "
          "folder", "(`rm /run/user/1000/quorvane`)"},
         {},
         0,
         {},
         false},
        {"another user's folder: no command of the owner's mends it",
         folder(LinkHolder::Lying::folderOfAnother, 0700),
         {},
         "The folder of Quorvane's link socket belongs to another user, so links cannot reach "
         "this window.",
         {"belongs to another user, and only a folder of yours is trusted", "Its owner, or root"},
         {},
         0,
         {},
         false},
        {"the runtime folder XDG_RUNTIME_DIR names is missing",
         folder(LinkHolder::Lying::folderMissing),
         {},
         "The folder XDG_RUNTIME_DIR names does not exist, so links cannot reach this window.",
         {"/run/user/1000, the folder XDG_RUNTIME_DIR names for your session's private files, "
          "does not exist", "log out and log in again"},
         {},
         0,
         {},
         false},
        {"a symbolic link, while a process claims the window's place beside it",
         lying(LinkHolder::Lying::symbolicLink, "/tmp/other.sock"),
         {python(4305)},
         "Another process claims Quorvane's window: process 4305 (python3.11).",
         {"desktop-links is a symbolic link to /tmp/other.sock, not the socket"},
         {4305},
         0,
         {window(4305, false)},
         false},
    };
    // No case here expects silence, so this loop has no branch for a missing notice, unlike the
    // one in the first test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The prompts are left empty in this table, so the titles speak of the socket and of the
        // place, not of a request that waits.
        const auto notice =
            WindowPlaceNotice::of(c.beside, {}, c.named, kInstalled, c.holder, c.besideHolder);
        // Stops the test before the notice is dereferenced. A holder of any of these kinds has to
        // raise a notice, even with nobody beside the window.
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->title, c.title);
        for (const std::string& part : c.inDetail) {
            EXPECT_NE(notice->detail.find(part), std::string::npos) << notice->detail;
        }
        EXPECT_EQ(notice->ends, c.ends);
        EXPECT_EQ(notice->showsWindow, c.window);
        // Checks that the button is there exactly when a window can be shown; its words are not
        // compared in this test. Window 4303 needs a button, and window 0 must have none.
        EXPECT_EQ(notice->showButton.empty(), c.window == 0);
        EXPECT_EQ(notice->standsAside, c.standsAside);
    }
    // The one beside alone (the link socket's holder has just ended): named with its End.
    const auto besideAlone = WindowPlaceNotice::of({}, {}, {python(4306)}, kInstalled, std::nullopt,
                                                   held(4306, LinkHolder::Why::inThisWindowsPlace));
    // With no holder and nobody beside, the last argument alone has to be enough to raise the
    // notice.
    ASSERT_TRUE(besideAlone);
    // The sentence is a title here, with the process as its subject. Where a holder is named as
    // well, the same fact moves to the detail and the title goes to that holder.
    EXPECT_EQ(besideAlone->title,
              "Process 4306 (python3.11) holds the socket where this window listens for later "
              "starts of Quorvane.");
    // The id comes from the second socket's holder, so ending it does not depend on a holder of
    // the link socket being known.
    EXPECT_EQ(besideAlone->ends, std::vector<pid_t>{4306});
    EXPECT_EQ(besideAlone->endButton, "End process 4306");
    // Left alone at the press: it no longer held the socket.
    EXPECT_EQ(WindowPlaceNotice::endedSentence({}, {}, {4300}),
              "Process 4300 no longer holds Quorvane's link socket, so it was left alone.");
}

// What the banner says once it has waited for the processes it was asked to end, and where a
// window did not come forward.
TEST(WindowPlaceNotice, SaysWhichProcessesEndedAndHowToEndOneThatDidNot) {
    // The two lists are what was found after the wait: those that ended and those that still run.
    // Either may be empty, and its sentence is then left out.
    struct Case {
        std::vector<pid_t> ended;
        std::vector<pid_t> running;
        std::string said;
    };
    // The sentence shortens a long list, but the command does not. Five running processes read "1,
    // 2, 3 and 2 more", yet the command has to list 1 2 3 4 5, or the two that were only counted
    // would keep running when the owner follows it. The verbs follow the number too: one process
    // "did not end; end it", several "end them".
    const std::vector<Case> cases = {
        {{21629}, {}, "Process 21629 ended."},
        {{}, {21629}, "Process 21629 did not end; end it from a terminal: `kill -9 21629`."},
        {{4242, 4243}, {21629},
         "Processes 4242 and 4243 ended. Process 21629 did not end; end it from a terminal: "
         "`kill -9 21629`."},
        {{}, {1, 2, 3, 4, 5},
         "Processes 1, 2, 3 and 2 more did not end; end them from a terminal: "
         "`kill -9 1 2 3 4 5`."},
    };
    for (const Case& c : cases) {
        // The third list, of processes left alone because they no longer held the socket, is
        // omitted here; the test before this one covers it.
        EXPECT_EQ(WindowPlaceNotice::endedSentence(c.ended, c.running), c.said);
    }
    // With true, a missing window says something about the process, so the text advises ending it,
    // on the condition that no other Quorvane window of the owner's is open.
    EXPECT_EQ(WindowPlaceNotice::notBroughtForwardSentence(4100, true),
              "No window of process 4100 is on this display. If no other Quorvane window of "
              "yours is open, it is not Quorvane's: end it, here or from a terminal: "
              "`kill -9 4100`.");
    // With false, nothing can be concluded about the process, as no window could have been brought
    // forward anyway. The text therefore only says where to look and suggests no End.
    EXPECT_EQ(WindowPlaceNotice::notBroughtForwardSentence(4100, false),
              "This desktop lets no window bring another forward: find the window of process "
              "4100 among your windows.");
}

// While this window's own request waits behind them, the control the owner pressed for it
// says so in the banner's words, on one short line: who stands or claims, named by what the
// kernel says they run; nothing while the request has its turn or nothing of it waits.
TEST(WindowPlaceNotice, TheControlWhoseRequestWaitsSaysWhoItWaitsFor) {
    // An empty waits stands for a control that says nothing. The notice itself must still exist in
    // such a case, because the process beside the window is reported either way.
    struct Case {
        const char* what;
        std::vector<StandingProcess> beside;
        std::vector<platform::WaitingPrompt> prompts;
        std::vector<NamedProcess> named;
        std::string waits;
    };
    // Forty claimants, each running a program of its own: the list is cut, not the line.
    std::vector<StandingProcess> forty;
    // Each executable has a name of its own, so the claimants cannot be gathered under one program
    // and each needs its own entry in the list.
    std::vector<NamedProcess> fortyNamed;
    for (pid_t process = 6000; process < 6040; ++process) {
        // None of the forty stands, so the line has to list the claimants. If one stood, the line
        // would name that one alone.
        forty.push_back(window(process, false));
        fortyNamed.push_back(
            {process, "/opt/tools/program-" + std::to_string(process), "program"});
    }
    // The two empty lines have different causes: in one, this window's prompt is already on
    // screen, and in the other nothing of this window's waits. In the last case 4243 could not be
    // read and is listed under the name it gave itself.
    const std::vector<Case> cases = {
        {"a process that only says it is the window stands",
         {window(4242, true)},
         {own(false)},
         {python(4242)},
         "Waits: process 4242 (python3.11) stands as Quorvane's window."},
        {"nobody beside, behind the prompt on screen", {}, {approval(true), own(false)}, {},
         "Waits: the prompt on screen goes first."},
        {"it stands, but this window's prompt is on screen", {window(4242, true)}, {own(true)},
         {python(4242)}, ""},
        {"it stands, and nothing of this window's waits", {window(4242, true)}, {},
         {python(4242)}, ""},
        {"another window of the owner's stands",
         {window(4100, true)},
         {own(false)},
         {{4100, kInstalled, "quorvane"}},
         "Waits: this window stands aside for process 4100 (quorvane)."},
        {"one claims, named by what it runs rather than the name it gave",
         {window(4242, false, "quorvane")},
         {own(false)},
         {python(4242)},
         "Waits while another process claims Quorvane's window: process 4242 (python3.11)."},
        {"two claim, one of which ended before it was read",
         {window(4242, false), window(4243, false)},
         {own(false)},
         {python(4242), {4243, "", ""}},
         "Waits while 2 other processes claim Quorvane's window: processes 4242 (python3.11); "
         "4243 (quorvane)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto notice = WindowPlaceNotice::of(c.beside, c.prompts, c.named, kInstalled);
        // Also holds for the cases with an empty line, so a missing notice cannot pass for a
        // silent control.
        ASSERT_TRUE(notice);
        EXPECT_EQ(notice->waits, c.waits);
        // The flag and the text have to agree, so that code testing requestWaits does not find an
        // empty line to show.
        EXPECT_EQ(notice->requestWaits, !c.waits.empty());
    }
    // Listed in full, forty entries such as "6000 (program-6000); " at 21 characters each would
    // come to about 840, far more than one short line holds.
    const auto many = WindowPlaceNotice::of(forty, {own(false)}, fortyNamed, kInstalled);
    ASSERT_TRUE(many);
    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the line and prints the whole of it on failure. The count stays at 40 although
    // only some entries fit.
    EXPECT_EQ(many->waits.rfind("Waits while 40 other processes claim Quorvane's window: "
                                "processes 6000 (program-6000); 6001 (program-6001); ",
                                0),
              0u)
        << many->waits;
    // The cut is marked with an ellipsis, and the sentence still gets its full stop after it.
    EXPECT_NE(many->waits.find("\u2026."), std::string::npos) << many->waits;
    // The size is in bytes, and in UTF-8 the ellipsis alone takes three of them. The limit holds
    // for the whole line, including the opening words and the mark of the cut.
    EXPECT_LT(many->waits.size(), 200u);
}

// A command line is the process's own text: shown on one line, its control characters
// blanked, and cut where it would crowd the view.
TEST(WindowPlaceNotice, ShowsACommandLineOnOneLineAndBounded) {
    // Holds a newline, an escape character and a run long enough to need cutting, so one command
    // line tests all three treatments.
    const std::string line = "python3\n--title\x1b[31m " + std::string(400, 'x');
    const auto notice = WindowPlaceNotice::of({window(4242, true)}, {},
                                              {{4242, "/usr/bin/python3.11", line}}, kInstalled);
    // The checks below read the detail through this notice, so the test stops here if there is
    // none.
    ASSERT_TRUE(notice);
    EXPECT_EQ(notice->detail.find('\n'), std::string::npos);
    // Only the escape character has to go. The "[31m" after it is ordinary text and stays visible,
    // but without the escape it can no longer colour anything.
    EXPECT_EQ(notice->detail.find('\x1b'), std::string::npos);
    // The newline becomes one blank and so does the escape character: "python3\n--title\x1b[31m
    // xxx" turns into "python3 --title [31m xxx". Both leave a gap, so the words on either side do
    // not run together.
    EXPECT_NE(notice->detail.find("python3 --title [31m xxx"), std::string::npos) << notice->detail;
    // Bounds the whole detail and not just the command line, whose 400 letters are the part that
    // has to give way.
    EXPECT_LT(notice->detail.size(), 600u);
    // Shows that the cut falls inside the run of letters and is marked right there, so the reader
    // can tell that the command line went on.
    EXPECT_NE(notice->detail.find("x\u2026"), std::string::npos);

    // A process names itself as it likes: bidi controls and runs of blanks in what it wrote
    // cannot turn the banner's words around or push them aside.
    const auto mirrored = WindowPlaceNotice::of(
        {window(4243, true)}, {},
        {{4243, "/usr/bin/python3.11", "python3 \u202Eharmless\u202C          agent.py"}},
        kInstalled);
    // Needed before the detail is read, as with the notice above.
    ASSERT_TRUE(mirrored);
    EXPECT_EQ(mirrored->detail.find("\u202E"), std::string::npos) << mirrored->detail;
    // The override, its closing mark and the ten blanks all have to be dealt with for this to
    // match: "harmless" ends up one blank away from the words on both sides. U+202C has no check
    // of its own, but if it were left in, it would stand between "harmless" and the blank and
    // break the match.
    EXPECT_NE(mirrored->detail.find("python3 harmless agent.py"), std::string::npos)
        << mirrored->detail;
}

}  // namespace window_place_notice_tests
}  // namespace quorvane
