/*
 * Builds shell completion scripts as text from the tables of commands and options. For bash and
 * zsh, ShellScript fills one shared script skeleton with a Dialect's words, and OptionValueCases,
 * OptionCases and OperandCases each emit one shell `case` block from the tables. Fish gets its own
 * generator of `complete` lines. KindOf decides how an option's value is completed, and the small
 * helpers turn table entries into space-separated word lists or `|`-separated case patterns.
 * CompletionScript picks the generator by shell name; the scripts it writes run the program's
 * --list-ports as the user types, to offer port names.
 */
#include "cli/completion.h"

#include <span>
#include <vector>

#include "cli/command_table.h"

namespace kelm9d {
namespace {

using O = CliOptionId;

// What an option's value is completed with.
enum class ValueKind { kNone, kPort, kFile, kWords };

// A switch (no value name) is checked first, so it never gets a value kind. After that, --port
// offers ports, --format offers the panel formats, and any other option offers files only when its
// value is named exactly FILE. For example, an option whose value is NAME, other than --port,
// yields kNone, and the scripts then complete nothing after it.
ValueKind KindOf(const CliOptionSpec& option) {
    if (option.valueName.empty()) {
        return ValueKind::kNone;
    }
    if (option.id == O::kPort) {
        return ValueKind::kPort;
    }
    if (option.id == O::kFormat) {
        return ValueKind::kWords;
    }
    return option.valueName == "FILE" ? ValueKind::kFile : ValueKind::kNone;
}

// The separator goes only between words, never before the first or after the last: {"a", "b"} with
// "|" gives "a|b", and an empty span gives "".
std::string Joined(std::span<const std::string_view> words, std::string_view separator = " ") {
    std::string text;
    for (const std::string_view word : words) {
        if (!text.empty()) {
            text += separator;
        }
        text += word;
    }
    return text;
}

// "--port -p": an option's names, for a list of words.
std::vector<std::string_view> Names(const CliOptionSpec& option) {
    std::vector<std::string_view> names = {option.name};
    // The long name comes first, so lists and patterns read "--port -p".
    if (!option.shortName.empty()) {
        names.push_back(option.shortName);
    }
    return names;
}

// Walks CliOptions in table order, not bit order, so the words come out in the table's order, each
// selected option giving its long name and then its short one. A bit with no table entry adds
// nothing.
std::string OptionWords(CliOptionSet set) {
    std::vector<std::string_view> words;
    for (const CliOptionSpec& option : CliOptions()) {
        if ((set & OptionBit(option.id)) != 0) {
            const std::vector<std::string_view> names = Names(option);
            words.insert(words.end(), names.begin(), names.end());
        }
    }
    return Joined(words);
}

// Options may stand before the command: there, every option is offered.
CliOptionSet AllOptions() {
    // ORs in the bit of each table entry, so the set holds only options the table lists.
    CliOptionSet set = 0;
    for (const CliOptionSpec& option : CliOptions()) {
        set |= OptionBit(option.id);
    }
    return set;
}

// Works for any entry type with a `name` member; it serves both CliCommandSpec and
// BatchCommandSpec.
template <typename Entry>
std::vector<std::string_view> NamesOf(std::span<const Entry> entries) {
    std::vector<std::string_view> names;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
    }
    return names;
}

std::string CommandWords() {
    return Joined(NamesOf(CliCommands()));
}

std::string BatchWords() {
    return Joined(NamesOf(BatchCommands()));
}

// "restore|restore-rom": the batch commands that need a file, those that
// may take one, or both.
std::string BatchFilePattern(bool needed, bool optional = false, std::string_view separator = "|") {
    // With `needed` it picks kFile commands, with `optional` it picks kOptionalFile ones, and with
    // both it picks both. For example, (false, true) gives only the commands that may take a file.
    // When nothing matches, the result is an empty string.
    std::vector<std::string_view> names;
    for (const BatchCommandSpec& command : BatchCommands()) {
        if ((needed && command.operand == CliOperand::kFile) ||
            (optional && command.operand == CliOperand::kOptionalFile)) {
            names.push_back(command.name);
        }
    }
    return Joined(names, separator);
}

// "--port|-p|--wait-port|...": the options that take a value, as a pattern.
std::string ValueOptionPattern(std::string_view separator = "|") {
    // Selects exactly the options whose value name is not empty, the same test KindOf starts with.
    // The word scan in the scripts uses this pattern to step over an option's value, so the value
    // is not taken for the command.
    std::vector<std::string_view> names;
    for (const CliOptionSpec& option : CliOptions()) {
        if (!option.valueName.empty()) {
            const std::vector<std::string_view> more = Names(option);
            names.insert(names.end(), more.begin(), more.end());
        }
    }
    return Joined(names, separator);
}

// How one shell offers candidates; the scripts' logic is the same for bash
// and zsh, only these words differ.
struct Dialect {
    std::string_view shell;
    std::string_view header;  // before the first comment line
    // Functions the completion function calls; each shell's has
    // _kelm9dmaster_port_names, which offers the ports present.
    std::string_view helpers;
    // A shell expression that reads `i`, the loop index of the generated scan.
    std::string_view wordAt;       // the word at index i
    std::string_view curWord;      // the word being completed
    std::string_view programWord;  // the program's name as typed
    // bash's COMP_WORDS starts at 0 with the program there, and zsh's words starts at 1 with the
    // program there, hence "1" and "2".
    std::string_view firstWord;    // the index of the first word after the program's name
    std::string_view cursorIndex;  // the index of the word being completed
    // The prefix and suffix wrap a space-separated word list. bash runs the list through compgen
    // -W against $cur, and zsh hands the words to compadd as they stand.
    std::string_view offerWordsPrefix;
    std::string_view offerWordsSuffix;
    // A shell statement that offers file names.
    std::string_view offerFiles;
    // The last statement of the completion function, reached when no case offered anything.
    std::string_view nothing;
    // Registers the completion function with the shell.
    std::string_view footer;
};

// The helpers append to COMPREPLY with +=, so one case branch can offer both files and command
// words. compopt's error output is discarded.
constexpr Dialect kBash = {
    "bash",
    "",
    // One word a line, so that names with spaces stay whole.
    "_kelm9dmaster_files() {\n"
    "    local IFS=$'\\n'\n"
    "    compopt -o filenames 2>/dev/null\n"
    "    COMPREPLY+=($(compgen -f -- \"$cur\"))\n"
    "}\n"
    "\n"
    "_kelm9dmaster_port_names() {\n"
    "    local IFS=$'\\n'\n"
    "    COMPREPLY+=($(compgen -W \"$(_kelm9dmaster_ports \"$program\")\" -- \"$cur\"))\n"
    "}\n",
    "${COMP_WORDS[i]}",
    "${COMP_WORDS[COMP_CWORD]}",
    "${COMP_WORDS[0]}",
    "1",
    "COMP_CWORD",
    "COMPREPLY+=($(compgen -W \"",
    "\" -- \"$cur\"))",
    "_kelm9dmaster_files",
    "return 0",
    "complete -F _kelm9dmaster kelm9dmaster\n",
};

// ${(f)...} splits the port helper's output at newlines, so each port name reaches compadd as one
// word. _files is zsh's own file completer.
constexpr Dialect kZsh = {
    "zsh",
    "#compdef kelm9dmaster\n",
    "_kelm9dmaster_port_names() {\n"
    "    compadd -- ${(f)\"$(_kelm9dmaster_ports \"$program\")\"}\n"
    "}\n",
    "${words[i]}",
    "${words[CURRENT]}",
    "${words[1]}",
    "2",
    "CURRENT",
    "compadd -- ",
    "",
    "_files",
    "return 1",
    // Loaded from the function path, or sourced into a running shell.
    "if [[ ${zsh_eval_context[-1]} == loadautofunc ]]; then\n"
    "    _kelm9dmaster \"$@\"\n"
    "else\n"
    "    compdef _kelm9dmaster kelm9dmaster\n"
    "fi\n",
};

// With the words "a b", bash gets `COMPREPLY+=($(compgen -W "a b" -- "$cur"))` and zsh gets
// `compadd -- a b`.
std::string Offer(const Dialect& d, const std::string& words) {
    return std::string(d.offerWordsPrefix) + words + std::string(d.offerWordsSuffix);
}

std::string Indent(int depth) {
    // Four spaces a level: depth 3 gives 12 spaces.
    return std::string(static_cast<std::size_t>(depth) * 4, ' ');
}

// case $prev in --port|-p) ports ;; ... esac, for the value after an option.
std::string OptionValueCases(const Dialect& d) {
    // This block runs before the scan of earlier words, so a value being typed after a
    // value-taking option is settled here. Each value-taking option gets a branch ending in
    // `return 0`, even when it offers nothing, so no command or option words are ever offered in a
    // value's place. A branch reads, for example, `--port|-p)`, then `_kelm9dmaster_port_names`,
    // then `return 0 ;;`.
    std::string text = "    case $prev in\n";
    for (const CliOptionSpec& option : CliOptions()) {
        if (option.valueName.empty()) {
            continue;
        }
        std::string action;
        switch (KindOf(option)) {
            case ValueKind::kPort:
                action = "_kelm9dmaster_port_names";
                break;
            case ValueKind::kFile:
                action = std::string(d.offerFiles);
                break;
            case ValueKind::kWords:
                action = Offer(d, Joined(PanelFormats()));
                break;
            case ValueKind::kNone:
                break;
        }
        // When the action is empty, only `return 0 ;;` follows the pattern.
        text += Indent(2) + Joined(Names(option), "|") + ")\n" + Indent(3) +
                (action.empty() ? "" : action + "\n" + Indent(3)) + "return 0 ;;\n";
    }
    return text + "    esac\n";
}

std::string OptionCases(const Dialect& d) {
    // Emitted inside the `if [[ $cur == -* ...` block, hence the deeper indent. With no command
    // yet (''), every option is offered, because options may stand before the command. --batch
    // offers the batch host's set, and each script command offers its own set.
    std::string text = "        case $command in\n";
    text += Indent(3) + "'') " + Offer(d, OptionWords(AllOptions())) + " ;;\n";
    text += Indent(3) + "--batch) " + Offer(d, OptionWords(BatchHostOptions())) + " ;;\n";
    for (const CliCommandSpec& command : CliCommands()) {
        text += Indent(3) + std::string(command.name) + ") " +
                Offer(d, OptionWords(command.options)) + " ;;\n";
    }
    return text + "        esac\n";
}

std::string OperandCases(const Dialect& d) {
    // Runs when the word being completed is not an option; $command and $operands come from the
    // scan of earlier words. With no command yet, the command names are offered. Under --batch the
    // choice goes by $prev, the word just before.
    std::string text = "    case $command in\n";
    text += Indent(2) + "'') " + Offer(d, CommandWords()) + " ;;\n";
    text += Indent(2) + "--batch)\n" + Indent(3) + "case $prev in\n";
    // After a command that needs a file only files; after one that may take
    // one, files and the commands.
    text += Indent(4) + BatchFilePattern(true) + ") " + std::string(d.offerFiles) + " ;;\n";
    // Both statements append, so after a batch command that may take a file, the file names and
    // the batch commands are offered together.
    text += Indent(4) + BatchFilePattern(false, true) + ") " + std::string(d.offerFiles) + "; " +
            Offer(d, BatchWords()) + " ;;\n";
    // Any other previous word offers the batch commands again, so a batch line can chain one
    // command after another.
    text += Indent(4) + "*) " + Offer(d, BatchWords()) + " ;;\n";
    text += Indent(3) + "esac ;;\n";
    for (const CliCommandSpec& command : CliCommands()) {
        std::string action;
        // $operands counts the positional words already given after the command. Most operand
        // kinds complete only the first one; kTwoFiles allows two.
        std::string operands = "((operands == 0))";
        switch (command.operand) {
            case CliOperand::kNone:
            // These kinds get no branch, so such commands fall through to the closing `nothing`
            // statement.
            case CliOperand::kOptionalSerial:  // a serial number is typed, never guessed
            case CliOperand::kSerial:
                continue;
            case CliOperand::kOptionalFile:
            case CliOperand::kFile:
                action = std::string(d.offerFiles);
                break;
            case CliOperand::kTwoFiles:
                action = std::string(d.offerFiles);
                operands = "((operands < 2))";
                break;
            case CliOperand::kOptionalCommand:
                action = Offer(d, CommandWords());
                break;
            case CliOperand::kShell:
                action = Offer(d, Joined(CompletionShells()));
                break;
        }
        // For a command that takes a file, bash gets `NAME) ((operands == 0)) &&
        // _kelm9dmaster_files ;;`.
        text += Indent(2) + std::string(command.name) + ") " + operands + " && " + action + " ;;\n";
    }
    return text + "    esac\n";
}

std::string ShellScript(const Dialect& d) {
    // _kelm9dmaster_ports keeps each line up to its first ": " and then up to its first ", ", so a
    // line of the form `A, B: C` yields `A`. The program run is the one on the command line, $1.
    std::string text = std::string(d.header) + "# " + std::string(d.shell) +
                       " completion for kelm9dmaster, written by 'kelm9dmaster completion " +
                       std::string(d.shell) +
                       "'\n"
                       "# from the program's table of commands and options.\n"
                       "\n"
                       "# The names --list-ports prints, each line's first field.\n"
                       "_kelm9dmaster_ports() {\n"
                       "    local line\n"
                       "    \"$1\" --list-ports 2>/dev/null | while IFS= read -r line; do\n"
                       "        line=${line%%: *}\n"
                       "        printf '%s\\n' \"${line%%, *}\"\n"
                       "    done\n"
                       "}\n"
                       "\n" +
                       std::string(d.helpers) +
                       "\n"
                       "_kelm9dmaster() {\n"
                       "    local cur=" +
                       std::string(d.curWord) + " prev= program=" + std::string(d.programWord) +
                       "\n"
                       "    local i word command= operands=0 after=\n";
    // When $cur is "=", the value is still empty. When $prev is "=", the option's name is two
    // words back, and $prev is set to it so that OptionValueCases sees the option. For example,
    // `--port=co` splits into `--port`, `=`, `co`, and $prev becomes `--port`.
    if (d.shell == "bash") {
        // bash splits --name=value at the '=' into three words.
        text +=
            "    ((COMP_CWORD > 0)) && prev=${COMP_WORDS[COMP_CWORD - 1]}\n"
            "    if [[ $cur == = ]]; then\n"
            "        cur=\n"
            "    elif [[ $prev == = ]] && ((COMP_CWORD > 1)); then\n"
            "        prev=${COMP_WORDS[COMP_CWORD - 2]}\n"
            "    fi\n"
            "    COMPREPLY=()\n";
    } else {
        // zsh keeps `--name=value` as one word. $prev takes the part before '=', and $cur the part
        // after. compset -P '*=' makes the part up to '=' a fixed prefix, so the candidates
        // complete only the value: `--format=x` gives prev `--format` and cur `x`.
        text +=
            "    prev=${words[CURRENT - 1]}\n"
            "    if [[ $cur == -*=* ]]; then\n"
            "        prev=${cur%%=*}\n"
            "        compset -P '*='\n"
            "        cur=${cur#*=}\n"
            "    fi\n";
    }
    // A leading ~ is not expanded inside the quotes of "$program", so it is replaced with $HOME
    // here; that lets a program typed as ~/... be run for --list-ports.
    text += "    program=${program/#\\~/$HOME}\n";
    text += OptionValueCases(d);
    // The loop scans the words before the cursor. Until `--` is seen, a value-taking option skips
    // its value (and, in bash's split form, the `=` as well), --batch becomes the command, and
    // other dashed words are skipped. The first other word is the command, and each later one
    // counts as an operand. After `--`, every word is positional and no options are offered.
    text += "    for ((i = " + std::string(d.firstWord) + "; i < " + std::string(d.cursorIndex) +
            "; i++)); do\n"
            "        word=" +
            std::string(d.wordAt) +
            "\n"
            "        if [[ -z $after ]]; then\n"
            "            case $word in\n"
            "                --) after=1; continue ;;\n"
            "                " +
            ValueOptionPattern() +
            ")\n"
            "                    ((i++))\n"
            "                    [[ " +
            std::string(d.wordAt) +
            " == = ]] && ((i++))\n"
            "                    continue ;;\n"
            "                --batch) command=--batch; continue ;;\n"
            "                -*|=) continue ;;\n"
            "            esac\n"
            "        fi\n"
            "        if [[ -z $command ]]; then command=$word; else ((operands++)); fi\n"
            "    done\n"
            "    if [[ $cur == -* && -z $after ]]; then\n" +
            OptionCases(d) + "        return 0\n    fi\n" + OperandCases(d) + "    " +
            std::string(d.nothing) + "\n}\n\n" + std::string(d.footer);
    return text;
}

// fish's single quotes: a backslash and a quote escaped.
std::string FishQuoted(std::string_view text) {
    std::string quoted = "'";
    // Only the text up to the first newline is kept, so each summary stays on one line. A quote or
    // backslash gets a backslash in front: it's becomes 'it\'s'.
    for (const char c : text.substr(0, text.find('\n'))) {
        if (c == '\'' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "'";
}

std::string FishScript() {
    // __kelm9dmaster_command repeats the bash and zsh scan: it skips the token after a
    // value-taking option and prints the command, --batch, or '-' when no command has been typed
    // yet. `complete -f` turns off file completion for the program as a whole, so files are
    // offered only where a rule adds -F.
    std::string text =
        "# fish completion for kelm9dmaster, written by 'kelm9dmaster completion fish'\n"
        "# from the program's table of commands and options.\n"
        "\n"
        "# The names --list-ports prints, each line's first field.\n"
        "function __kelm9dmaster_ports\n"
        "    set -l program (commandline -opc)[1]\n"
        "    for line in ($program --list-ports 2>/dev/null)\n"
        "        string replace -r '(: |, ).*' '' -- $line\n"
        "    end\n"
        "end\n"
        "\n"
        "# The command named so far: '-' before one, '--batch' for the batch host.\n"
        "function __kelm9dmaster_command\n"
        "    set -l tokens (commandline -opc)\n"
        "    set -e tokens[1]\n"
        "    set -l skip 0\n"
        "    for token in $tokens\n"
        "        if test $skip = 1\n"
        "            set skip 0\n"
        "            continue\n"
        "        end\n"
        "        switch $token\n"
        "            case " +
        ValueOptionPattern(" ") +
        "\n"
        "                set skip 1\n"
        "            case --batch\n"
        "                printf '%s\\n' --batch\n"
        "                return\n"
        "            case '-*'\n"
        "            case '*'\n"
        "                printf '%s\\n' $token\n"
        "                return\n"
        "        end\n"
        "    end\n"
        "    printf '%s\\n' -\n"
        "end\n"
        "\n"
        "function __kelm9dmaster_using\n"
        "    contains -- (__kelm9dmaster_command) $argv\n"
        "end\n"
        "\n"
        "function __kelm9dmaster_after\n"
        "    contains -- (commandline -opc)[-1] $argv\n"
        "end\n"
        "\n"
        "complete -c kelm9dmaster -f\n";
    // Command names are offered only while no command has been typed, which is the '-' state.
    for (const CliCommandSpec& command : CliCommands()) {
        text += "complete -c kelm9dmaster -n '__kelm9dmaster_using -' -a " +
                std::string(command.name) + " -d " + FishQuoted(command.summary) + "\n";
    }
    for (const CliOptionSpec& option : CliOptions()) {
        // `users` holds the command words under which the option is offered: '-' (before any
        // command) for every option, --batch when the batch host takes the option, and each
        // command whose set includes it. __kelm9dmaster_using then checks the current command
        // against this list with contains.
        std::string users = "-";
        if ((BatchHostOptions() & OptionBit(option.id)) != 0) {
            users += " --batch";
        }
        for (const CliCommandSpec& command : CliCommands()) {
            if ((command.options & OptionBit(option.id)) != 0) {
                users += " " + std::string(command.name);
            }
        }
        text += "complete -c kelm9dmaster -n '__kelm9dmaster_using " + users + "' -l " +
                std::string(option.name.substr(2));
        if (!option.shortName.empty()) {
            text += " -s " + std::string(option.shortName.substr(1));
        }
        switch (KindOf(option)) {
            case ValueKind::kPort:
                // -x requires a value and offers no files; -r -F requires a value and offers
                // files.
                text += " -x -a '(__kelm9dmaster_ports)'";
                break;
            case ValueKind::kFile:
                text += " -r -F";
                break;
            case ValueKind::kWords:
                text += " -x -a '" + Joined(PanelFormats()) + "'";
                break;
            case ValueKind::kNone:
                // A value of any other kind is still required, but nothing is offered for it.
                text += option.valueName.empty() ? "" : " -x";
                break;
        }
        text += " -d " + FishQuoted(option.summary) + "\n";
    }
    for (const CliCommandSpec& command : CliCommands()) {
        const std::string when =
            "complete -c kelm9dmaster -n '__kelm9dmaster_using " + std::string(command.name) + "'";
        // Each operand kind gets one rule under its command. Unlike the bash and zsh branches,
        // kTwoFiles here gets the same -F as a single file, with no count of operands.
        switch (command.operand) {
            case CliOperand::kNone:
            case CliOperand::kOptionalSerial:
            case CliOperand::kSerial:
                break;
            case CliOperand::kOptionalFile:
            case CliOperand::kFile:
            case CliOperand::kTwoFiles:
                text += when + " -F\n";
                break;
            case CliOperand::kOptionalCommand:
                text += when + " -a '" + CommandWords() + "'\n";
                break;
            case CliOperand::kShell:
                text += when + " -a '" + Joined(CompletionShells()) + "'\n";
                break;
        }
    }
    // Batch command names are offered whenever the current command is --batch.
    for (const BatchCommandSpec& command : BatchCommands()) {
        text += "complete -c kelm9dmaster -n '__kelm9dmaster_using --batch' -a " +
                std::string(command.name) + " -d " + FishQuoted(command.summary) + "\n";
    }
    // After a batch command that needs or may take a file, files are offered as well. The names
    // are space-separated here because `contains` takes them as separate arguments.
    text += "complete -c kelm9dmaster -n '__kelm9dmaster_using --batch; and __kelm9dmaster_after " +
            BatchFilePattern(true, true, " ") + "' -F\n";
    return text;
}

}  // namespace

// The name must match exactly, case included; any other string yields nullopt.
std::optional<std::string> CompletionScript(std::string_view shell) {
    if (shell == "bash") {
        return ShellScript(kBash);
    }
    if (shell == "zsh") {
        return ShellScript(kZsh);
    }
    if (shell == "fish") {
        return FishScript();
    }
    return std::nullopt;
}

}  // namespace kelm9d
