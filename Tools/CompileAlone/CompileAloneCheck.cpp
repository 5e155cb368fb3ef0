// A compiler plugin for the test build's unity batches: it fails the batch where a source
// uses something that only an earlier source of the same batch brought in, so that every
// source still compiles on its own, as the default configuration (no unity batches)
// compiles it.
//
// A unity batch is one translation unit that includes its sources one after another. Each
// source sees, besides what it includes itself, whatever the sources before it included or
// declared, and the batch compiles where the source alone would not. The plugin follows
// the batch as the preprocessor reads it: which source is being read, and which files each
// file includes (every #include, also those a guard then skips). A source may use what is
// declared in itself or in a file it reaches by its own includes (a system header too);
// anything else is an error at the use, naming the file it comes from:
// - a name (a function, variable, type, template, enumerator or namespace member, also one
//   a `using` names) none of whose declarations lies there;
// - a class used where it must be complete (a member reached, an object made, deleted or
//   sized, a base, a conversion to or from a base, a variable, member, parameter or result
//   held by value, a call that returns one) whose definition does not lie there;
// - a macro, expanded or tested with #ifdef, #ifndef or defined(), defined elsewhere;
// - a name found without qualification through a `using namespace` of another source.
// A translation unit that is not a unity batch is left alone: it is its own proof.
//
// A batch that starts from a precompiled header sees the header's declarations, but the
// compiler does not replay the header's includes, so which file includes which there is not
// known from the batch alone. The plugin is loaded into the compile that makes the header as
// well, and writes beside it every include it read (<header>.pch.includes); a batch reads
// that record, and a file the precompiled header holds is in a source's reach only where the
// source's own includes lead to it, as they would with no precompiled header.
#include <clang/AST/ASTConsumer.h>
#include <clang/AST/ASTContext.h>
#include <clang/AST/Decl.h>
#include <clang/AST/DeclCXX.h>
#include <clang/AST/Expr.h>
#include <clang/AST/ExprCXX.h>
#include <clang/AST/RecursiveASTVisitor.h>
#include <clang/Basic/Diagnostic.h>
#include <clang/Basic/SourceManager.h>
#include <clang/Frontend/CompilerInstance.h>
#include <clang/Frontend/FrontendPluginRegistry.h>
#include <clang/Lex/MacroInfo.h>
#include <clang/Lex/PPCallbacks.h>
#include <clang/Lex/Preprocessor.h>
#include <clang/Lex/PreprocessorOptions.h>
#include <llvm/Support/FileSystem.h>
#include <llvm/Support/Path.h>
#include <llvm/Support/raw_ostream.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace clang;

// What the preprocessor showed of the batch: its sources in order, every file's includes, and
// the macros each source used.
struct BatchRecord {
    struct MacroUse {
        std::string name;
        SourceLocation at;
        SourceLocation definedAt;
    };
    struct Source {
        const FileEntry* file = nullptr;
        std::vector<MacroUse> macros;
    };

    std::vector<Source> sources;
    std::map<const FileEntry*, std::set<const FileEntry*>> includes;
    bool isBatch = false;
};

class BatchReader : public PPCallbacks {
  public:
    BatchReader(SourceManager& sources, BatchRecord& record)
        : sources_(sources), record_(record) {}

    void FileChanged(SourceLocation at, FileChangeReason reason, SrcMgr::CharacteristicKind,
                     FileID) override {
        if (reason != EnterFile || at.isInvalid()) {
            return;
        }
        // A source file (not a header) entered from the main file is one of the batch's
        // sources; a main file that enters none is no batch.
        const SourceLocation from = sources_.getIncludeLoc(sources_.getFileID(at));
        if (from.isValid() && sources_.getFileID(from) == sources_.getMainFileID()) {
            const FileEntry* file = sources_.getFileEntryForID(sources_.getFileID(at));
            if (file != nullptr && isSource(file->getName())) {
                record_.isBatch = true;
                record_.sources.push_back({file, {}});
            }
        }
    }

    void InclusionDirective(SourceLocation hash, const Token&, StringRef, bool, CharSourceRange,
                            const FileEntry* included, StringRef, StringRef, const Module*,
                            SrcMgr::CharacteristicKind) override {
        if (included == nullptr || hash.isInvalid()) {
            return;
        }
        if (const FileEntry* includer = sources_.getFileEntryForID(sources_.getFileID(hash))) {
            record_.includes[includer].insert(included);
        }
    }

    void MacroExpands(const Token& name, const MacroDefinition& definition, SourceRange range,
                      const MacroArgs*) override {
        used(name, definition, range.getBegin());
    }
    void Defined(const Token& name, const MacroDefinition& definition,
                 SourceRange range) override {
        used(name, definition, range.getBegin());
    }
    void Ifdef(SourceLocation at, const Token& name, const MacroDefinition& definition) override {
        used(name, definition, at);
    }
    void Ifndef(SourceLocation at, const Token& name, const MacroDefinition& definition) override {
        used(name, definition, at);
    }

  private:
    static bool isSource(StringRef name) {
        return name.endswith(".cpp") || name.endswith(".cc") || name.endswith(".cxx");
    }

    // A macro used in the text of the source being read (not of a header it includes, nor of
    // another macro's body).
    void used(const Token& name, const MacroDefinition& definition, SourceLocation at) {
        const MacroInfo* macro = definition.getMacroInfo();
        if (macro == nullptr || record_.sources.empty() || at.isInvalid() || at.isMacroID()) {
            return;
        }
        if (sources_.getFileEntryForID(sources_.getFileID(at)) != record_.sources.back().file) {
            return;
        }
        const IdentifierInfo* identifier = name.getIdentifierInfo();
        record_.sources.back().macros.push_back(
            {identifier != nullptr ? identifier->getName().str() : std::string(), at,
             macro->getDefinitionLoc()});
    }

    SourceManager& sources_;
    BatchRecord& record_;
};

// Where a source may find what it uses: itself and what its own includes reach.
class Reach {
  public:
    Reach(const SourceManager& sources, const BatchRecord& record, const FileEntry* source)
        : sources_(sources) {
        std::vector<const FileEntry*> pending{source};
        while (!pending.empty()) {
            const FileEntry* file = pending.back();
            pending.pop_back();
            if (!files_.insert(file).second) {
                continue;
            }
            const auto found = record.includes.find(file);
            if (found != record.includes.end()) {
                pending.insert(pending.end(), found->second.begin(), found->second.end());
            }
        }
    }

    // Whether what lies at `at` is within reach: in a reached file (a system header too: a
    // file that uses what <QScrollArea> declares includes it, or a header that does; one the
    // precompiled header holds as well), or nowhere in a file at all (built in, or on the
    // command line).
    bool covers(SourceLocation at) const {
        if (at.isInvalid()) {
            return true;
        }
        const SourceLocation spelled = sources_.getExpansionLoc(at);
        const FileEntry* file = sources_.getFileEntryForID(sources_.getFileID(spelled));
        return file == nullptr || files_.count(file) != 0;
    }

  private:
    const SourceManager& sources_;
    std::set<const FileEntry*> files_;
};

// The file a location lies in, named for a message.
std::string fileOf(const SourceManager& sources, SourceLocation at) {
    const SourceLocation spelled = sources.getExpansionLoc(at);
    const FileEntry* file = sources.getFileEntryForID(sources.getFileID(spelled));
    return file != nullptr ? file->getName().str() : std::string("another file");
}

class SourceChecker : public RecursiveASTVisitor<SourceChecker> {
  public:
    SourceChecker(ASTContext& context, const Reach& reach, const FileEntry* source,
                  const std::vector<const UsingDirectiveDecl*>& directives)
        : context_(context),
          sources_(context.getSourceManager()),
          reach_(reach),
          source_(source),
          directives_(directives) {
        auto& diagnostics = context.getDiagnostics();
        undeclared_ = diagnostics.getCustomDiagID(
            DiagnosticsEngine::Error,
            "'%0' is declared only in %1, which this file does not include: on its own this "
            "file would not compile, or would use something else by that name");
        undefined_ = diagnostics.getCustomDiagID(
            DiagnosticsEngine::Error,
            "'%0' is used whole here but defined only in %1, which this file does not "
            "include: it compiles only in its unity batch, after a file that does, or from "
            "the precompiled header");
        undirected_ = diagnostics.getCustomDiagID(
            DiagnosticsEngine::Error,
            "'%0' is found here only through a 'using namespace' of another file of the unity "
            "batch (%1): this file needs its own");
    }

    bool shouldVisitTemplateInstantiations() const { return true; }

    bool VisitDeclRefExpr(DeclRefExpr* use) {
        const NamedDecl* found = use->getFoundDecl();
        declared(use->getDecl(), found, use->getLocation());
        if (!use->hasQualifier() && !adlCallees_.count(use)) {
            directed(use->getDecl(), found, use->getLocation());
        }
        return true;
    }
    // The traversal visits a call before its callee, so a callee found by argument-dependent
    // lookup is known as such when it is reached.
    bool VisitCallExpr(CallExpr* call) {
        if (call->usesADL()) {
            if (auto* callee = dyn_cast_or_null<DeclRefExpr>(call->getCallee()->IgnoreImpCasts())) {
                adlCallees_.insert(callee);
            }
        }
        // A call that returns a class by value needs the class complete.
        if (!call->isTypeDependent() && call->getCallee() != nullptr &&
            !call->getCallReturnType(context_)->isReferenceType()) {
            whole(call->getType(), call->getBeginLoc());
        }
        return true;
    }
    // A `using` of a name declares nothing of its own: what it names must be in reach.
    bool VisitUsingDecl(UsingDecl* alias) {
        for (const UsingShadowDecl* shadow : alias->shadows()) {
            declared(shadow->getTargetDecl(), shadow->getTargetDecl(), alias->getLocation());
        }
        return true;
    }
    // A directive inside the source's functions holds there; those at namespace scope are
    // among `directives_`.
    bool VisitUsingDirectiveDecl(UsingDirectiveDecl* directive) {
        if (inSource(directive->getLocation())) {
            ownDirectives_.push_back(directive);
        }
        return true;
    }
    bool VisitUserDefinedLiteral(UserDefinedLiteral* literal) {
        if (const FunctionDecl* op = literal->getDirectCallee()) {
            directed(op, op, literal->getUDSuffixLoc());
        }
        return true;
    }
    bool VisitMemberExpr(MemberExpr* member) {
        declared(member->getMemberDecl(), member->getFoundDecl().getDecl(),
                 member->getMemberLoc());
        QualType base = member->getBase()->getType();
        if (member->isArrow()) {
            if (const auto* pointer = base->getAs<PointerType>()) {
                base = pointer->getPointeeType();
            }
        }
        whole(base, member->getMemberLoc());
        return true;
    }
    bool VisitCXXConstructExpr(CXXConstructExpr* made) {
        whole(made->getType(), made->getBeginLoc());
        return true;
    }
    bool VisitCXXNewExpr(CXXNewExpr* made) {
        whole(made->getAllocatedType(), made->getBeginLoc());
        return true;
    }
    bool VisitCXXDeleteExpr(CXXDeleteExpr* deleted) {
        whole(deleted->getDestroyedType(), deleted->getBeginLoc());
        return true;
    }
    bool VisitUnaryExprOrTypeTraitExpr(UnaryExprOrTypeTraitExpr* trait) {
        if (trait->getKind() == UETT_SizeOf || trait->getKind() == UETT_AlignOf) {
            whole(trait->getTypeOfArgument(), trait->getBeginLoc());
        }
        return true;
    }
    bool VisitCastExpr(CastExpr* cast) {
        switch (cast->getCastKind()) {
            case CK_DerivedToBase:
            case CK_UncheckedDerivedToBase:
            case CK_BaseToDerived:
                // Between classes or pointers to them: both must be complete to be related.
                whole(pointee(cast->getSubExpr()->getType()), cast->getBeginLoc());
                whole(pointee(cast->getType()), cast->getBeginLoc());
                break;
            default:
                break;
        }
        return true;
    }
    bool VisitCXXRecordDecl(CXXRecordDecl* record) {
        if (record->isThisDeclarationADefinition()) {
            for (const CXXBaseSpecifier& base : record->bases()) {
                whole(base.getType(), base.getBeginLoc());
            }
        }
        return true;
    }
    bool VisitVarDecl(VarDecl* variable) {
        if (variable->isThisDeclarationADefinition() != VarDecl::DeclarationOnly &&
            !isa<ParmVarDecl>(variable)) {
            whole(variable->getType(), variable->getLocation());
        }
        return true;
    }
    bool VisitFieldDecl(FieldDecl* field) {
        whole(field->getType(), field->getLocation());
        return true;
    }
    bool VisitFunctionDecl(FunctionDecl* function) {
        if (function->doesThisDeclarationHaveABody()) {
            whole(function->getReturnType(), function->getLocation());
            for (const ParmVarDecl* parameter : function->parameters()) {
                whole(parameter->getType(), parameter->getLocation());
            }
        }
        return true;
    }
    bool VisitTypeLoc(TypeLoc type) {
        const SourceLocation at = type.getBeginLoc();
        if (auto tag = type.getAs<TagTypeLoc>()) {
            declared(tag.getDecl(), tag.getDecl(), at);
        } else if (auto alias = type.getAs<TypedefTypeLoc>()) {
            declared(alias.getTypedefNameDecl(), alias.getTypedefNameDecl(), at);
        } else if (auto special = type.getAs<TemplateSpecializationTypeLoc>()) {
            if (const TemplateDecl* named =
                    special.getTypePtr()->getTemplateName().getAsTemplateDecl()) {
                declared(named, named, at);
            }
        }
        return true;
    }
    bool TraverseNestedNameSpecifierLoc(NestedNameSpecifierLoc qualifier) {
        if (qualifier) {
            if (const NamespaceDecl* space = qualifier.getNestedNameSpecifier()->getAsNamespace()) {
                declared(space, space, qualifier.getLocalBeginLoc());
            }
        }
        return RecursiveASTVisitor::TraverseNestedNameSpecifierLoc(qualifier);
    }

  private:
    // A use in this source's own text: not in a header it includes, nor (but for where a
    // macro of its own was expanded) in code a header's macro wrote.
    bool inSource(SourceLocation at) const {
        if (at.isInvalid()) {
            return false;
        }
        const SourceLocation spelled = sources_.getExpansionLoc(at);
        return sources_.getFileEntryForID(sources_.getFileID(spelled)) == source_;
    }

    static QualType pointee(QualType type) {
        if (const auto* pointer = type->getAs<PointerType>()) {
            return pointer->getPointeeType();
        }
        return type;
    }

    // Some declaration of `used` (or of the declaration it was found through) is in reach.
    void declared(const Decl* used, const NamedDecl* found, SourceLocation at) {
        if (used == nullptr || !inSource(at) || used->isImplicit()) {
            return;
        }
        for (const Decl* candidate : {static_cast<const Decl*>(found), used}) {
            if (candidate == nullptr) {
                continue;
            }
            for (const Decl* declaration : candidate->redecls()) {
                if (reach_.covers(declaration->getLocation())) {
                    return;
                }
            }
        }
        if (namedAlike(used)) {
            return;
        }
        const auto* named = dyn_cast<NamedDecl>(used);
        if (!reported_.insert(used->getCanonicalDecl()).second) {
            return;
        }
        // Named by its first declaration: the header that declares what a source defines.
        context_.getDiagnostics().Report(at, undeclared_)
            << (named != nullptr ? named->getQualifiedNameAsString() : std::string("it"))
            << fileOf(sources_, used->getCanonicalDecl()->getLocation());
    }

    // Whether the source itself, or a file in its reach, declares in the same namespace a
    // type or variable of the same name, or a function of the same name and type: alone, the
    // name would be found there (a `using` of a type another file of the batch aliased, or a
    // constant each file defines for itself).
    bool namedAlike(const Decl* used) const {
        const auto* named = dyn_cast<NamedDecl>(used);
        const auto* space = dyn_cast<NamespaceDecl>(used->getDeclContext()->getRedeclContext());
        if (named == nullptr || space == nullptr || !named->getDeclName() ||
            !(isa<TypeDecl>(used) || isa<VarDecl>(used) || isa<FunctionDecl>(used))) {
            return false;
        }
        const auto* function = dyn_cast<FunctionDecl>(used);
        for (const NamespaceDecl* part : space->redecls()) {
            if (!reach_.covers(part->getLocation())) {
                continue;
            }
            for (const Decl* member : part->decls()) {
                const auto* other = dyn_cast<NamedDecl>(member);
                if (other == nullptr || other->getDeclName() != named->getDeclName()) {
                    continue;
                }
                if (function == nullptr) {
                    return true;
                }
                const auto* alike = dyn_cast<FunctionDecl>(other->getUnderlyingDecl());
                if (alike != nullptr &&
                    context_.hasSameType(alike->getType(), function->getType())) {
                    return true;
                }
            }
        }
        return false;
    }

    // The class a use needs complete is defined in reach.
    void whole(QualType type, SourceLocation at) {
        if (type.isNull() || !inSource(at)) {
            return;
        }
        // A reference, as a pointer, needs the class declared only.
        if (type->isReferenceType()) {
            return;
        }
        const auto* record = type->getAsCXXRecordDecl();
        if (record == nullptr) {
            return;
        }
        const CXXRecordDecl* definition = record->getDefinition();
        // A class defined nowhere the batch reached, or defined by a template, was never
        // complete because of another file.
        if (definition == nullptr || isa<ClassTemplateSpecializationDecl>(definition) ||
            reach_.covers(definition->getLocation())) {
            return;
        }
        if (!reported_.insert(definition).second) {
            return;
        }
        context_.getDiagnostics().Report(at, undefined_)
            << definition->getQualifiedNameAsString() << fileOf(sources_, definition->getLocation());
    }

    // A name used without qualification that belongs to a namespace which neither encloses the
    // use nor is named by a `using namespace` in reach was found through a directive of
    // another file of the batch.
    void directed(const Decl* used, const NamedDecl* found, SourceLocation at) {
        if (used == nullptr || !inSource(at) || isa<UsingShadowDecl>(found)) {
            return;
        }
        // Operators and conversions are found by their operands' types as well.
        if (const auto* named = dyn_cast<NamedDecl>(used)) {
            const DeclarationName name = named->getDeclName();
            if (name.getCXXOverloadedOperator() != OO_None ||
                name.getNameKind() == DeclarationName::CXXConversionFunctionName) {
                return;
            }
        }
        const auto* space = dyn_cast<NamespaceDecl>(used->getDeclContext()->getRedeclContext());
        if (space == nullptr || encloses(space, at)) {
            return;
        }
        for (const UsingDirectiveDecl* directive : ownDirectives_) {
            if (opens(directive->getNominatedNamespace(), space)) {
                return;
            }
        }
        const UsingDirectiveDecl* elsewhere = nullptr;
        for (const UsingDirectiveDecl* directive : directives_) {
            if (!opens(directive->getNominatedNamespace(), space)) {
                continue;
            }
            if (reach_.covers(directive->getLocation())) {
                return;
            }
            elsewhere = directive;
        }
        if (elsewhere == nullptr || !reported_.insert(used->getCanonicalDecl()).second) {
            return;
        }
        context_.getDiagnostics().Report(at, undirected_)
            << cast<NamedDecl>(used)->getQualifiedNameAsString()
            << fileOf(sources_, elsewhere->getLocation());
    }

    // Whether `space` is one of the namespaces the code at `at` lies in.
    bool encloses(const NamespaceDecl* space, SourceLocation at) const {
        const DeclContext* context = enclosingContext(at);
        for (; context != nullptr; context = context->getParent()) {
            if (const auto* around = dyn_cast<NamespaceDecl>(context)) {
                if (around->getCanonicalDecl() == space->getCanonicalDecl()) {
                    return true;
                }
            }
        }
        // Names of an inline or an unnamed namespace are found in the namespace around it
        // (each file's unnamed namespace brings its own directive, though a batch keeps only
        // its first file's).
        if (!space->isInline() && !space->isAnonymousNamespace()) {
            return false;
        }
        const auto* around = dyn_cast<NamespaceDecl>(space->getParent());
        return around == nullptr || encloses(around, at);
    }

    // The namespace the source's code at `at` belongs to, as far as the traversal knows it.
    const DeclContext* enclosingContext(SourceLocation) const { return context_of_; }

    // Whether a directive naming `nominated` makes the names of `space` visible: the same
    // namespace, one `space` lies in as an inline namespace, or one a directive inside
    // `nominated` names in turn (as the standard library's namespaces name their literals').
    bool opens(const NamespaceDecl* nominated, const NamespaceDecl* space) {
        if (nominated == nullptr) {
            return false;
        }
        const auto& opened = openedBy(nominated);
        for (const NamespaceDecl* inner = space; inner != nullptr;
             inner = inner->isInline() ? dyn_cast<NamespaceDecl>(inner->getParent()) : nullptr) {
            if (opened.count(inner->getCanonicalDecl()) != 0) {
                return true;
            }
        }
        return false;
    }

    // The namespaces a directive naming `nominated` opens, itself included.
    const std::set<const NamespaceDecl*>& openedBy(const NamespaceDecl* nominated) {
        const NamespaceDecl* key = nominated->getCanonicalDecl();
        const auto known = opened_.find(key);
        if (known != opened_.end()) {
            return known->second;
        }
        std::set<const NamespaceDecl*>& opened = opened_[key];
        std::vector<const NamespaceDecl*> pending{key};
        while (!pending.empty()) {
            const NamespaceDecl* next = pending.back();
            pending.pop_back();
            if (!opened.insert(next).second) {
                continue;
            }
            for (const NamespaceDecl* part : next->redecls()) {
                for (const Decl* member : part->decls()) {
                    if (const auto* directive = dyn_cast<UsingDirectiveDecl>(member)) {
                        if (const NamespaceDecl* named = directive->getNominatedNamespace()) {
                            pending.push_back(named->getCanonicalDecl());
                        }
                    }
                }
            }
        }
        return opened;
    }

  public:
    // The namespace of the top-level declaration being checked.
    void enter(const DeclContext* context) { context_of_ = context; }

  private:
    ASTContext& context_;
    const SourceManager& sources_;
    const Reach& reach_;
    const FileEntry* source_;
    const std::vector<const UsingDirectiveDecl*>& directives_;
    const DeclContext* context_of_ = nullptr;
    std::set<const Decl*> reported_;
    std::set<const DeclRefExpr*> adlCallees_;
    std::vector<const UsingDirectiveDecl*> ownDirectives_;
    std::map<const NamespaceDecl*, std::set<const NamespaceDecl*>> opened_;
    unsigned undeclared_ = 0;
    unsigned undefined_ = 0;
    unsigned undirected_ = 0;
};

// The record of a precompiled header's includes: the files, one a line ("F <path>"), then
// the includes ("I <includer> <included>", by the files' lines counted from 0).
std::string includesRecordOf(const std::string& header) { return header + ".includes"; }

std::string pathOf(const FileEntry* file) {
    const StringRef real = file->tryGetRealPathName();
    if (!real.empty()) {
        return real.str();
    }
    SmallString<256> path(file->getName());
    llvm::sys::fs::make_absolute(path);
    llvm::sys::path::remove_dots(path, true);
    return std::string(path.str());
}

// Written whole under another name and then renamed, so a batch never reads half a record.
bool writeIncludesRecord(const BatchRecord& record, const std::string& header) {
    std::map<const FileEntry*, size_t> numbers;
    std::string text;
    const auto number = [&](const FileEntry* file) {
        const auto known = numbers.emplace(file, numbers.size());
        if (known.second) {
            text += "F " + pathOf(file) + "\n";
        }
        return known.first->second;
    };
    std::string includes;
    for (const auto& [includer, included] : record.includes) {
        const size_t from = number(includer);
        for (const FileEntry* file : included) {
            includes += "I " + std::to_string(from) + " " + std::to_string(number(file)) + "\n";
        }
    }
    const std::string target = includesRecordOf(header);
    const std::string partial = target + ".partial";
    {
        std::error_code failed;
        llvm::raw_fd_ostream out(partial, failed);
        if (failed) {
            return false;
        }
        out << text << includes;
        out.close();
        if (out.has_error()) {
            out.clear_error();
            return false;
        }
    }
    return !llvm::sys::fs::rename(partial, target);
}

// Adds the precompiled header's includes to those the batch read; false where there is no
// record to read.
bool readIncludesRecord(FileManager& files, const std::string& header, BatchRecord& record) {
    std::ifstream in(includesRecordOf(header));
    if (!in) {
        return false;
    }
    std::vector<const FileEntry*> numbered;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("F ", 0) == 0) {
            auto file = files.getFile(line.substr(2));
            numbered.push_back(file ? *file : nullptr);
        } else if (line.rfind("I ", 0) == 0) {
            size_t from = 0;
            size_t to = 0;
            if (std::sscanf(line.c_str(), "I %zu %zu", &from, &to) != 2 ||
                from >= numbered.size() || to >= numbered.size()) {
                return false;
            }
            if (numbered[from] != nullptr && numbered[to] != nullptr) {
                record.includes[numbered[from]].insert(numbered[to]);
            }
        }
    }
    return true;
}

// In the compile that makes a precompiled header: records its includes beside it.
class HeaderConsumer : public ASTConsumer {
  public:
    HeaderConsumer(std::shared_ptr<BatchRecord> record, std::string header)
        : record_(std::move(record)), header_(std::move(header)) {}

    void HandleTranslationUnit(ASTContext& context) override {
        if (context.getDiagnostics().hasErrorOccurred()) {
            return;
        }
        if (!writeIncludesRecord(*record_, header_)) {
            auto& diagnostics = context.getDiagnostics();
            diagnostics.Report(diagnostics.getCustomDiagID(
                DiagnosticsEngine::Error, "could not write %0, the record of the precompiled "
                                          "header's includes that the compile-alone check reads"))
                << includesRecordOf(header_);
        }
    }

  private:
    std::shared_ptr<BatchRecord> record_;
    std::string header_;
};

class BatchConsumer : public ASTConsumer {
  public:
    BatchConsumer(std::shared_ptr<BatchRecord> record, std::string precompiled)
        : record_(std::move(record)), precompiled_(std::move(precompiled)) {}

    void HandleTranslationUnit(ASTContext& context) override {
        if (!record_->isBatch || context.getDiagnostics().hasErrorOccurred()) {
            return;
        }
        const SourceManager& sources = context.getSourceManager();
        if (!precompiled_.empty() &&
            !readIncludesRecord(sources.getFileManager(), precompiled_, *record_)) {
            auto& diagnostics = context.getDiagnostics();
            diagnostics.Report(diagnostics.getCustomDiagID(
                DiagnosticsEngine::Error,
                "the precompiled header %0 comes without a readable record of its includes "
                "(%1), which the compile-alone check needs: it was made without the check; "
                "remove it so that the build makes it again"))
                << precompiled_ << includesRecordOf(precompiled_);
            return;
        }
        std::map<const FileEntry*, std::vector<Decl*>> written;
        for (const BatchRecord::Source& source : record_->sources) {
            written[source.file];
        }
        std::vector<const UsingDirectiveDecl*> directives;
        sort(context.getTranslationUnitDecl(), sources, written, directives);
        for (const BatchRecord::Source& source : record_->sources) {
            const Reach reach(sources, *record_, source.file);
            SourceChecker checker(context, reach, source.file, directives);
            for (Decl* declaration : written[source.file]) {
                checker.enter(declaration->getDeclContext());
                checker.TraverseDecl(declaration);
            }
            reportMacros(context, sources, reach, source);
        }
    }

    // Files each declaration outside a namespace under the source that writes it, looking into
    // the namespaces the batch's own files open (never the precompiled header's or a system
    // header's), and gathers the `using namespace` directives those files write at namespace
    // scope.
    static void sort(DeclContext* context, const SourceManager& sources,
                     std::map<const FileEntry*, std::vector<Decl*>>& written,
                     std::vector<const UsingDirectiveDecl*>& directives) {
        for (Decl* member : context->decls()) {
            const SourceLocation at = sources.getExpansionLoc(member->getLocation());
            if (at.isInvalid() || sources.isLoadedSourceLocation(at) ||
                sources.isInSystemHeader(at)) {
                continue;
            }
            if (const auto* directive = dyn_cast<UsingDirectiveDecl>(member)) {
                directives.push_back(directive);
            }
            if (auto* space = dyn_cast<NamespaceDecl>(member)) {
                sort(space, sources, written, directives);
                continue;
            }
            if (auto* linkage = dyn_cast<LinkageSpecDecl>(member)) {
                sort(linkage, sources, written, directives);
                continue;
            }
            const auto source = written.find(sources.getFileEntryForID(sources.getFileID(at)));
            if (source != written.end()) {
                source->second.push_back(member);
            }
        }
    }

    void reportMacros(ASTContext& context, const SourceManager& sources, const Reach& reach,
                      const BatchRecord::Source& source) {
        auto& diagnostics = context.getDiagnostics();
        const unsigned elsewhere = diagnostics.getCustomDiagID(
            DiagnosticsEngine::Error,
            "macro '%0' is defined only in %1, which this file does not include: it means "
            "something else here when the file compiles on its own");
        std::set<std::string> reported;
        for (const auto& use : source.macros) {
            if (reach.covers(use.definedAt) || !reported.insert(use.name).second) {
                continue;
            }
            diagnostics.Report(use.at, elsewhere) << use.name << fileOf(sources, use.definedAt);
        }
    }

    std::shared_ptr<BatchRecord> record_;
    std::string precompiled_;
};

class CompileAloneAction : public PluginASTAction {
  protected:
    std::unique_ptr<ASTConsumer> CreateASTConsumer(CompilerInstance& compiler,
                                                   StringRef) override {
        auto record = std::make_shared<BatchRecord>();
        compiler.getPreprocessor().addPPCallbacks(
            std::make_unique<BatchReader>(compiler.getSourceManager(), *record));
        if (compiler.getFrontendOpts().ProgramAction == frontend::GeneratePCH) {
            return std::make_unique<HeaderConsumer>(std::move(record),
                                                    compiler.getFrontendOpts().OutputFile);
        }
        return std::make_unique<BatchConsumer>(std::move(record),
                                               compiler.getPreprocessorOpts().ImplicitPCHInclude);
    }
    bool ParseArgs(const CompilerInstance&, const std::vector<std::string>&) override {
        return true;
    }
    // Runs beside the compilation, whose object it leaves as it is.
    ActionType getActionType() override { return AddAfterMainAction; }
};

}  // namespace

static FrontendPluginRegistry::Add<CompileAloneAction> compileAlone(
    "quorvane-compile-alone", "each source of a unity batch uses only what it includes");
