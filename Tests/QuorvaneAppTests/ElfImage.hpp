#pragma once

#include <elf.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

// What the tests read of a built program's or module's ELF image: the shared objects it
// names as needed and the symbols it exports, as the dynamic loader sees them.
namespace quorvane::apptest {

inline std::string wholeFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)), '\0');
    file.seekg(0);
    file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

class ElfImage {
  public:
    explicit ElfImage(const std::filesystem::path& path) : image_(wholeFile(path)) {}

    bool valid() const { return image_.size() >= sizeof(Elf64_Ehdr) && image_.starts_with("\x7f" "ELF"); }

    // The DT_NEEDED entries.
    std::vector<std::string> needed() const { return dynamicTexts(DT_NEEDED); }

    // The folders the loader searches first (DT_RUNPATH and DT_RPATH), each entry alone.
    std::vector<std::string> searchPaths() const {
        std::vector<std::string> folders;
        for (const auto tag : {DT_RUNPATH, DT_RPATH}) {
            for (const auto& list : dynamicTexts(tag)) {
                for (std::size_t start = 0; start <= list.size();) {
                    const auto end = std::min(list.find(':', start), list.size());
                    if (end > start) {
                        folders.push_back(list.substr(start, end - start));
                    }
                    start = end + 1;
                }
            }
        }
        return folders;
    }

    // The dynamic symbols it defines and shows to others (global or weak, default or
    // protected visibility), sorted.
    std::vector<std::string> exports() const {
        std::vector<std::string> names;
        for (const auto* section : sections(SHT_DYNSYM)) {
            const auto* strings = this->section(section->sh_link);
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section->sh_size; at += sizeof(Elf64_Sym)) {
                const auto* symbol = reinterpret_cast<const Elf64_Sym*>(image_.data() + section->sh_offset + at);
                const int binding = ELF64_ST_BIND(symbol->st_info);
                const int visibility = ELF64_ST_VISIBILITY(symbol->st_other);
                if (symbol->st_shndx != SHN_UNDEF && symbol->st_name != 0 &&
                    (binding == STB_GLOBAL || binding == STB_WEAK) &&
                    (visibility == STV_DEFAULT || visibility == STV_PROTECTED)) {
                    names.emplace_back(image_.data() + strings->sh_offset + symbol->st_name);
                }
            }
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // Whether any symbol of its symbol table (locals included, as a build that keeps them
    // has them) names `part` in its mangled name.
    bool hasSymbolNaming(std::string_view part) const {
        for (const auto* section : sections(SHT_SYMTAB)) {
            const auto* strings = this->section(section->sh_link);
            for (std::size_t at = 0; at + sizeof(Elf64_Sym) <= section->sh_size; at += sizeof(Elf64_Sym)) {
                const auto* symbol = reinterpret_cast<const Elf64_Sym*>(image_.data() + section->sh_offset + at);
                if (std::string_view(image_.data() + strings->sh_offset + symbol->st_name).find(part) !=
                    std::string_view::npos) {
                    return true;
                }
            }
        }
        return false;
    }

  private:
    // The texts of the dynamic section's entries tagged `tag`.
    std::vector<std::string> dynamicTexts(Elf64_Sxword tag) const {
        std::vector<std::string> texts;
        for (const auto* section : sections(SHT_DYNAMIC)) {
            const auto* strings = this->section(section->sh_link);
            for (std::size_t at = 0; at + sizeof(Elf64_Dyn) <= section->sh_size; at += sizeof(Elf64_Dyn)) {
                const auto* entry = reinterpret_cast<const Elf64_Dyn*>(image_.data() + section->sh_offset + at);
                if (entry->d_tag == tag) {
                    texts.emplace_back(image_.data() + strings->sh_offset + entry->d_un.d_val);
                }
            }
        }
        return texts;
    }

    const Elf64_Ehdr* header() const { return reinterpret_cast<const Elf64_Ehdr*>(image_.data()); }
    const Elf64_Shdr* section(std::size_t index) const {
        return reinterpret_cast<const Elf64_Shdr*>(image_.data() + header()->e_shoff +
                                                   index * header()->e_shentsize);
    }
    std::vector<const Elf64_Shdr*> sections(std::uint32_t type) const {
        std::vector<const Elf64_Shdr*> found;
        if (!valid()) {
            return found;
        }
        for (std::size_t i = 0; i < header()->e_shnum; ++i) {
            if (section(i)->sh_type == type) {
                found.push_back(section(i));
            }
        }
        return found;
    }

    std::string image_;
};

}  // namespace quorvane::apptest
