// reference: the reference's command entries from the language table, and its man page.
#include "tests/language/reference.h"

#include <map>
#include <sstream>
#include <vector>

#include "language/tvl_language.h"

namespace {

const char* runs_text(const TvlWord& w) {
    switch (w.runs) {
    case TVL_RUNS_DEBUGGER: return "tvldebug itself; the emulator does not run it (160)";
    case TVL_RUNS_EMULATOR: return "the emulator (tvldebug passes the line on unchanged)";
    case TVL_RUNS_QUEUE: return "the emulator's background queue (tvldebug queues the line and waits)";
    case TVL_RUNS_BOTH: return "the emulator, then tvldebug (it passes the line on and follows the answer)";
    }
    return "";
}

std::string code_block(std::string_view text) { return "```\n" + std::string(text) + "\n```\n"; }

}  // namespace

std::string reference_commands_markdown() {
    // Words of their own, alphabetically, each with its aliases.
    std::map<std::string, std::vector<const TvlWord*>> families;
    std::vector<const TvlWord*> elsewhere;
    for (const TvlWord& w : tvl_language_words()) {
        if (!w.in_emulator && w.runs != TVL_RUNS_DEBUGGER) {
            elsewhere.push_back(&w);
            continue;
        }
        families[std::string(tvl_family(w))].push_back(&w);
    }
    std::ostringstream out;
    for (auto& [name, words] : families) {
        const TvlWord* head = tvl_language_find(name);
        out << "### " << name << "\n\n" << code_block(head->synopsis) << "\n";
        std::string others;
        for (const TvlWord* w : words)
            if (w != head) others += std::string(others.empty() ? "" : ", ") + "`" + std::string(w->keyword) + "`";
        if (!others.empty()) out << "Other names: " << others << " (the same synopsis with that word).\n\n";
        out << "Runs in: " << runs_text(*head) << ".\n\n" << head->description << "\n\n";
        out << "Errors: " << head->errors << "\n\nExample:\n\n" << code_block(head->example) << "\n";
    }
    out << "### Words the bundled emulator does not run\n\n"
        << "These words belong to the full TVL language. tvldebug knows them and passes their lines on "
           "(the transfer words through the background queue); the bundled emulator answers 160 "
           "(Error -- Bad Command.) and does nothing.\n\n";
    std::string list;
    for (const TvlWord* w : elsewhere) list += std::string(list.empty() ? "" : ", ") + "`" + std::string(w->keyword) + "`";
    out << list << ".\n";
    return out.str();
}

bool generated_block(const std::string& text, const std::string& name, std::string* block) {
    std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    size_t b = text.find(begin), e = text.find(end);
    if (b == std::string::npos || e == std::string::npos || e < b + begin.size()) return false;
    *block = text.substr(b + begin.size(), e - b - begin.size());
    return true;
}

std::string with_generated_block(const std::string& text, const std::string& name, const std::string& block) {
    std::string begin = "<!-- begin " + name + " -->\n", end = "<!-- end " + name + " -->";
    size_t b = text.find(begin), e = text.find(end);
    if (b == std::string::npos || e == std::string::npos) return text;
    return text.substr(0, b + begin.size()) + block + text.substr(e);
}

// --- man(7) from the reference's markdown ---------------------------------------------------

namespace {

// Text for a roff line: backslashes escaped, a leading dot or quote kept from being a request,
// `code` in bold, hyphens of options as minus signs.
std::string roff_text(const std::string& line, bool inline_markup = true) {
    std::string out;
    bool code = false;
    for (size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '\\') out += "\\e";
        else if (c == '`' && inline_markup) {
            out += code ? "\\fR" : "\\fB";
            code = !code;
        } else if (c == '*' && inline_markup && i + 1 < line.size() && line[i + 1] == '*') {
            ++i;   // **bold** is shown as plain text
        } else if (c == '-' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '-' || line[i - 1] == '`'))
            out += "\\-";
        else out += c;
    }
    if (code) out += "\\fR";
    if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out = "\\&" + out;
    return out;
}

std::vector<std::string> split_cells(const std::string& row) {
    std::vector<std::string> cells;
    std::string cell;
    bool code = false;
    for (size_t i = 1; i < row.size(); ++i) {
        char c = row[i];
        if (c == '`') code = !code;
        if (c == '|' && !code) {
            size_t a = cell.find_first_not_of(' '), b = cell.find_last_not_of(' ');
            cells.push_back(a == std::string::npos ? "" : cell.substr(a, b - a + 1));
            cell.clear();
        } else {
            cell += c;
        }
    }
    return cells;
}

}  // namespace

std::string man_page_from_markdown(const std::string& markdown) {
    std::istringstream in(markdown);
    std::ostringstream out;
    out << ".\\\" Made from docs/tvl-reference.md by tests/language (TVL_UPDATE_REFERENCE=1); do not edit.\n"
        << ".TH TVL 7 \"December 2026\" \"Talvane utilities\" \"Miscellaneous Information Manual\"\n"
        << ".SH NAME\ntvl \\- the TVL command language of tvldebug, remrun, qsubmit and talvane\n"
        << ".SH DESCRIPTION\n";
    std::string line;
    bool in_code = false, paragraph = false;
    std::vector<std::string> header;
    while (std::getline(in, line)) {
        if (line.rfind("```", 0) == 0) {
            out << (in_code ? ".EE\n.RE\n" : ".PP\n.RS\n.EX\n");
            in_code = !in_code;
            paragraph = false;
            continue;
        }
        if (in_code) {
            out << roff_text(line, false) << "\n";
            continue;
        }
        if (line.rfind("<!--", 0) == 0) continue;
        if (line.empty()) {
            paragraph = false;
            header.clear();
            continue;
        }
        if (line.rfind("# ", 0) == 0) continue;   // the title is the NAME section's
        if (line.rfind("## ", 0) == 0 || line.rfind("### ", 0) == 0) {
            bool section = line[2] == ' ';
            std::string title = line.substr(section ? 3 : 4);
            if (section)
                for (char& c : title) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
            out << (section ? ".SH " : ".SS ") << "\"" << roff_text(title, false) << "\"\n";
            paragraph = false;
            continue;
        }
        if (line[0] == '|') {
            std::vector<std::string> cells = split_cells(line);
            if (line.find("---") != std::string::npos && line.find_first_not_of("|-: ") == std::string::npos) continue;
            if (header.empty()) {
                header = cells;
                continue;
            }
            out << ".TP\n" << roff_text(cells.empty() ? "" : cells[0]) << "\n";
            for (size_t i = 1; i < cells.size(); ++i) {
                if (i > 1) out << ".br\n";
                // Two columns read as tag and text; more get their headings.
                std::string name = cells.size() > 2 && i < header.size() ? header[i] : "";
                out << roff_text((name.empty() ? "" : name + ": ") + cells[i]) << "\n";
            }
            continue;
        }
        if (line.rfind("- ", 0) == 0) {
            out << ".IP \\(bu 2\n" << roff_text(line.substr(2)) << "\n";
            paragraph = true;
            continue;
        }
        if (!paragraph) out << (line.rfind("  ", 0) == 0 ? "" : ".PP\n");
        paragraph = true;
        size_t lead = line.find_first_not_of(' ');
        out << roff_text(line.substr(lead)) << "\n";
    }
    return out.str();
}
