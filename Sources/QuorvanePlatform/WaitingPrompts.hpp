#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QuorvanePlatform/JSONLibrary.hpp"

// What waits for the owner in the owner's one queue of prompts (OwnerPromptQueue), as the
// queue holds it: the prompt on screen and those in line behind it, each as whoever gave
// its turn recorded it. The window lists them from the moment they are asked and asks the
// process that shows one to bring it to the front; it never answers one.
namespace quorvane::platform {

class IPCCancellation;

// What a prompt asks for. The broker service knows it for the prompts it asks a caller to
// show; a prompt a process shows of its own accord is only a `prompt` to the service, which
// takes no process's word for what it asks.
enum class PromptKind { prompt, approval, pairing, passphrase, notice };

// One prompt that waits for the owner.
struct WaitingPrompt {
    // The same while it waits in line and while it is shown.
    std::uint64_t id = 0;
    PromptKind kind = PromptKind::prompt;
    // The operation it is about, by its recorded name ("github.rate_limit"); empty where
    // none was recorded.
    std::string subject;
    // It has its turn: it is on screen now, rather than in line.
    bool shown = false;
    // The number of its turn once shown; 0 before.
    std::uint64_t turn = 0;
    // The code of its request as its prompt shows it ("FE9-9AE"); empty while it waits in
    // line for a code it draws at its turn.
    std::string requestCode;
    // Shown by the process that reads the list.
    bool ofThisProcess = false;

    friend bool operator==(const WaitingPrompt&, const WaitingPrompt&) = default;
};

// How a prompt is listed while it waits for its turn and while it holds it: given to the
// queue by whoever asks for the turn on the prompt's behalf.
struct PromptListing {
    PromptKind kind = PromptKind::prompt;
    std::string subject;
    // The code its request already goes under (the approval a notice follows); empty: it
    // draws one at its turn.
    std::string requestCode;
    // The process that shows it.
    pid_t process = 0;
    // Asks that process to bring the prompt of turn `turn` to the front; called on a
    // thread of whoever asks, never while a lock of the queue is held. May be null.
    std::function<void(std::uint64_t turn)> raise;
};

// A process, beside the one that reads the list, that claims the window's place in the
// owner's queue or an enrolled client's, as the service names it: the window shows it so
// that the owner sees who holds that place, or waits beside whoever holds it, and can end
// it. The service decides who stands there (the first of those that claim it and still
// run); the others wait with the callers nobody enrolled.
struct StandingProcess {
    enum class Place { window, client };

    pid_t process = 0;
    // The program its command line names, as that process wrote it: a name it chose, not
    // proof of what it runs.
    std::string program;
    Place place = Place::window;
    // The enrolled client's name, as the service read it when the process presented its
    // credential; empty for the window's place.
    std::string client;
    // It stands in that place now.
    bool stands = false;

    friend bool operator==(const StandingProcess&, const StandingProcess&) = default;
};

// What the window reads of the owner's queue: what waits, and who claims a place beside it.
struct WaitingList {
    std::vector<WaitingPrompt> prompts;
    std::vector<StandingProcess> beside;

    friend bool operator==(const WaitingList&, const WaitingList&) = default;
};

// Who the service counts as the window now, and whose prompt holds the owner's screen: what
// any process of the owner's may ask the service (a second start of the program among them,
// which believes only the window the service has standing), and what the window asks of
// the dialogs on the display before it counts one as a prompt on screen.
struct PromptStandingNow {
    // The process that stands as the window (or that a service which ran before kept as
    // the one that stood, while it runs), and its start time in clock ticks since boot, as
    // the kernel gives it (startTicks); 0 for nobody.
    pid_t window = 0;
    std::uint64_t windowStarted = 0;
    // The process that holds the owner's prompt turn now, whose prompt is on screen; 0 for
    // nobody.
    pid_t turn = 0;
    // The running processes beside the window whose claim of its place is complete (a second
    // window of the owner's among them, or any other process that claims it), with their start
    // times, in the order their claims were complete; at most mostBesideTold.
    struct Beside {
        pid_t process = 0;
        std::uint64_t started = 0;
        friend bool operator==(const Beside&, const Beside&) = default;
    };
    std::vector<Beside> beside;
    static constexpr std::size_t mostBesideTold = 8;

    friend bool operator==(const PromptStandingNow&, const PromptStandingNow&) = default;
};
// As it crosses: an object with "window" {"process", "started"}, "turn" {"process"} (each
// absent for nobody) and "beside", an array of {"process", "started"} (absent for none).
nlohmann::json encodePromptStandingNow(const PromptStandingNow& standing);
// None for a value that is not such an object; a field that names no process reads as
// nobody.
std::optional<PromptStandingNow> decodePromptStandingNow(const nlohmann::json& value);

// The longest list and subject that cross a connection; what is longer is cut there.
inline constexpr std::size_t mostWaitingPromptsListed = 64;
inline constexpr std::size_t longestPromptSubject = 200;
inline constexpr std::size_t longestRequestCode = 16;
inline constexpr std::size_t mostStandingListed = 64;
inline constexpr std::size_t longestProgramName = 256;

// The list as it crosses to the process that reads it: an array of objects with "id",
// "kind" (the kind's name), "subject", "code", "shown", "turn" and "own".
nlohmann::json encodeWaitingPrompts(const std::vector<WaitingPrompt>& prompts);
// None for a value that is not such a list; entries that are not one of its objects are
// left out, and the list is cut at mostWaitingPromptsListed.
std::optional<std::vector<WaitingPrompt>> decodeWaitingPrompts(const nlohmann::json& value);
// The whole of it: an object with "prompts" (as above) and "beside", an array of objects
// with "process", "program", "place" ("window" or "client"), "client" and "stands". None
// for a value that is not such an object; entries are read as the prompts' are, and cut at
// mostStandingListed, names at their longest.
nlohmann::json encodeWaitingList(const WaitingList& list);
std::optional<WaitingList> decodeWaitingList(const nlohmann::json& value);

// The prompts this process shows now, by their turn: what each asks, as this process knows
// it (the service lists a prompt this process took a turn for of its own accord only as a
// `prompt`), and the one way this process brings one of them to the front, which whoever
// shows them installs. Every member may be called from any thread.
class ShownPrompts {
  public:
    static ShownPrompts& ofThisProcess();

    // One prompt's place in the registry; it leaves with end() or when this goes.
    class Entry {
      public:
        Entry() = default;
        Entry(Entry&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), turn_(other.turn_) {}
        Entry& operator=(Entry&& other) noexcept {
            if (this != &other) {
                end();
                owner_ = std::exchange(other.owner_, nullptr);
                turn_ = other.turn_;
            }
            return *this;
        }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;
        ~Entry() { end(); }
        void end();

      private:
        friend class ShownPrompts;
        Entry(ShownPrompts* owner, std::uint64_t turn) : owner_(owner), turn_(turn) {}
        ShownPrompts* owner_ = nullptr;
        std::uint64_t turn_ = 0;
    };

    // This process shows a prompt of `kind` about `subject` on turn `turn`, under the
    // request code it shows; nothing is kept for a prompt with no turn (0).
    [[nodiscard]] Entry add(std::uint64_t turn, PromptKind kind, std::string subject,
                            std::string requestCode = {});
    // What this process shows on `turn`, if it shows anything there.
    std::optional<WaitingPrompt> find(std::uint64_t turn) const;

    // How this process brings the prompt of a turn to the front (on its own main thread).
    void setRaiser(std::function<void(std::uint64_t turn)> raiser);
    // Brings the prompt of `turn` to the front, when this process shows one there.
    void raise(std::uint64_t turn) const;

  private:
    mutable std::mutex mutex_;
    std::map<std::uint64_t, WaitingPrompt> shown_;
    std::function<void(std::uint64_t)> raiser_;
};

// The words for the prompts of this process that the queue lists without them: each of
// this process's own `prompt` entries takes the kind and subject this process recorded, and
// the request code its prompt shows where this process named the request itself.
std::vector<WaitingPrompt> withOwnWords(std::vector<WaitingPrompt> listed,
                                        const ShownPrompts& shown = ShownPrompts::ofThisProcess());

// Where the window reads the owner's queue of prompts: the broker service's, through its
// keychain endpoint, or this process's own where it keeps its keychain itself.
class OwnerPromptsReader {
  public:
    virtual ~OwnerPromptsReader() = default;
    // The list once it differs from `seen` (at once when it differs already), or as it is
    // when `deadline` comes or `cancellation` is cancelled; none when the queue cannot be
    // reached.
    virtual std::optional<WaitingList> next(
        const WaitingList& seen, std::chrono::steady_clock::time_point deadline,
        const std::shared_ptr<IPCCancellation>& cancellation) = 0;
    // Asks whoever shows prompt `id` to bring it to the front; false when it is not on
    // screen or the queue cannot be reached. Answers nothing.
    virtual bool bringForward(std::uint64_t id) = 0;
    // Who the service counts as the window now and whose prompt is on screen; none where
    // no service keeps the queue (this process keeps its own) or it cannot be reached.
    virtual std::optional<PromptStandingNow> standing() { return std::nullopt; }

    // The reader over this process's keychain (Keychain::system()).
    static std::shared_ptr<OwnerPromptsReader> system();
};

// Follows the queue from a thread of its own: `changed` hears the list (its prompts with
// this process's own words, see withOwnWords) each time it changes, and an empty one when
// the queue cannot be reached any more, on that thread. Ends, and stops telling, when it
// goes.
class WaitingPromptsWatch {
  public:
    // How long one read waits for a change, and how long the watch waits before it reads
    // again a queue it could not reach.
    static constexpr std::chrono::seconds longestRead{20};
    static constexpr std::chrono::seconds retryAfter{5};

    WaitingPromptsWatch(std::shared_ptr<OwnerPromptsReader> reader,
                        std::function<void(WaitingList)> changed);
    ~WaitingPromptsWatch();
    WaitingPromptsWatch(const WaitingPromptsWatch&) = delete;
    WaitingPromptsWatch& operator=(const WaitingPromptsWatch&) = delete;

  private:
    void follow();

    std::shared_ptr<OwnerPromptsReader> reader_;
    std::function<void(WaitingList)> changed_;
    // Cancelled as the watch goes: the read under way returns, and none follows.
    std::shared_ptr<IPCCancellation> stopping_;
    std::thread thread_;
};

}  // namespace quorvane::platform
