/*
 * Turns the program's arguments into one CommandLine: the window with the toolkit's arguments, a
 * batch of window steps, the port listing, help or version text, one command request, or a usage
 * error with its message. ParseCommandLine first hands arguments that open with a toolkit word (or
 * follow `--trace FILE`) to the window when no command is named; everything else goes to a fresh
 * Parser. The Parser registers every entry of CliOptions with CLI11, parses, then picks one path:
 * --batch, then --list-ports, then no words, then a command word. Each path rejects options its
 * mode does not take through Refused, fills result_, and returns through Done or Fail, so fields
 * set before a failure still reach the caller.
 */
#include "cli/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <array>
#include <charconv>

#include "cli/completion.h"
#include "cli/nearest_name.h"

namespace kelm9d {
namespace {

using O = CliOptionId;
using Mode = CommandLine::Mode;

// Sizes the arrays indexed by option id, so kExpectSerial has to stay the last id.
constexpr std::size_t kOptionCount = static_cast<std::size_t>(O::kExpectSerial) + 1;

// "0" to "86400", in decimal digits only: leading zeros are still decimal.
std::optional<std::chrono::seconds> WaitSeconds(const std::string& text) {
    // from_chars takes no sign and no spaces: "007" gives 7, while "+5", " 5" and "10s" fail, and
    // a value too large for long fails as out of range.
    long seconds = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, seconds);
    if (text.empty() || error != std::errc{} || stop != end || seconds < 0 ||
        seconds > kMaxWaitPortSeconds) {
        return std::nullopt;
    }
    return std::chrono::seconds(seconds);
}

// `--port ""` is no port, as `--port=` is none.
std::string CheckNotEmpty(const std::string& text) {
    // A CLI11 validator passes on an empty string and fails with any other string as its message,
    // so "" here means accepted.
    return text.empty() ? "needs a value" : "";
}

std::string CheckWaitSeconds(const std::string& text) {
    // For "1h" the message reads "1h is not a number of seconds from 0 to " followed by the limit.
    return WaitSeconds(text) ? ""
                             : text + " is not a number of seconds from 0 to " +
                                   std::to_string(kMaxWaitPortSeconds);
}

std::string CheckFormat(const std::string& text) {
    const std::span<const std::string_view> formats = PanelFormats();
    return std::find(formats.begin(), formats.end(), text) != formats.end()
               ? ""
               : text + " is not a panel format: 1717 or 1417";
}

// Arguments that are the window toolkit's own (-platform xcb, -style fusion):
// one dash and a word.
bool IsToolkitWord(const std::string& arg) {
    // "-platform" and "-ab" count; "--json", "-h" and "-" do not, since two characters are too
    // short and a second dash marks a long option.
    return arg.size() > 2 && arg[0] == '-' && arg[1] != '-';
}

bool NamesACommand(std::span<const std::string> args) {
    // Looks at every argument, option values included, so a trace file named like a command also
    // counts as naming one.
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& arg) { return FindCliCommand(arg) != nullptr; });
}

// Entry only needs a `name` convertible to string_view; the names view into `entries`, which must
// outlive the call to NearestName.
template <typename Entry>
std::string WithSuggestion(std::string message, std::string_view typed,
                           std::span<const Entry> entries) {
    std::vector<std::string_view> names;
    for (const Entry& entry : entries) {
        names.push_back(entry.name);
    }
    // Adds a suggestion only when NearestName finds one; otherwise the message stands alone.
    if (const std::optional<std::string_view> nearest = NearestName(typed, names)) {
        message += " (did you mean " + std::string(*nearest) + "?)";
    }
    return message;
}

std::string UnknownOption(const std::string& arg) {
    // "--prot=COM3" is matched as "--prot"; with no '=', find gives npos and the whole argument is
    // kept.
    const std::string typed = arg.substr(0, arg.find('='));
    for (const RemovedOptionSpec& removed : RemovedOptions()) {
        // A removed option gets its own fixed message and no suggestion.
        if (typed == removed.name) {
            return std::string(removed.message);
        }
    }
    return WithSuggestion("unknown option: " + typed, typed, CliOptions());
}

// CLI11's words for a malformed option, in ours.
std::string Explain(const CLI::ParseError& error) {
    const std::string what = error.what();
    const std::size_t colon = what.find(':');
    // Both cases read CLI11's wording: a flag given a value is named by the text before the first
    // space, an argument mismatch by the text before the first colon.
    if (what.find("disallowed flag override") != std::string::npos) {
        return "--" + what.substr(0, what.find(' ')) + " takes no value";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&error) != nullptr &&
        colon != std::string::npos) {
        return what.substr(0, colon) + ": needs a value";
    }
    return what;
}

class Parser {
  public:
    Parser() {
        // With no arguments this drops CLI11's own help flag, so --help is only the one registered
        // from CliOptions.
        app_.set_help_flag();
        // Unknown arguments land in remaining() instead of throwing, so Parse can word them itself
        // through UnknownOption.
        app_.allow_extras();
        for (const CliOptionSpec& option : CliOptions()) {
            std::string names = std::string(option.name);
            if (!option.shortName.empty()) {
                // A short name goes first, giving CLI11 a list such as "-p,--port".
                names = std::string(option.shortName) + "," + names;
            }
            const std::size_t i = static_cast<std::size_t>(option.id);
            if (option.valueName.empty()) {
                // A flag given a value, as in --json=false, becomes a parse error, which Explain
                // turns into "takes no value".
                options_[i] = app_.add_flag(names)->disable_flag_override();
            } else {
                // TakeLast keeps the last of repeated values: `--port a --port b` yields b; every
                // valued option also refuses an empty value.
                options_[i] = app_.add_option(names, values_[i])
                                  ->type_name(std::string(option.valueName))
                                  ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast)
                                  ->check(CLI::Validator(CheckNotEmpty, "", ""));
            }
        }
        // These checks come on top of the empty-value check; needs() makes --wait-port without
        // --port a parse error.
        Option(O::kWaitPort)->check(CLI::Validator(CheckWaitSeconds, "", ""));
        Option(O::kWaitPort)->needs(Option(O::kPort));
        Option(O::kFormat)->check(CLI::Validator(CheckFormat, "", ""));
        // Every word that is neither an option nor its value is collected here, in order.
        app_.add_option("WORDS", words_);
    }

    CommandLine Parse(const std::vector<std::string>& args) {
        // Done before CLI11 parses, so a parse error still carries --json and the batch help hint;
        // nothing after "--" is looked at.
        for (const std::string& arg : args) {
            if (arg == "--") {
                break;
            }
            result_.json = result_.json || arg == "--json";
            if (arg == "--batch") {
                result_.helpCommand = "kelm9dmaster --batch --help";
            }
        }
        // CLI11's vector overload of parse takes arguments in reverse order, with the first
        // argument last.
        std::vector<std::string> reversed(args.rbegin(), args.rend());
        try {
            app_.parse(reversed);
        } catch (const CLI::ParseError& error) {
            return Fail(Explain(error));
        }
        for (const std::string& extra : app_.remaining()) {
            if (extra != "--") {
                return Fail(UnknownOption(extra));
            }
        }
        // --batch wins over --list-ports, which wins over any command word.
        if (Given(O::kBatch)) {
            return Batch();
        }
        if (Given(O::kListPorts)) {
            return ListPorts();
        }
        if (words_.empty()) {
            return WithoutCommand();
        }
        return Command();
    }

  private:
    CLI::Option* Option(O id) { return options_[static_cast<std::size_t>(id)]; }
    bool Given(O id) { return Option(id)->count() > 0; }
    const std::string& Value(O id) { return values_[static_cast<std::size_t>(id)]; }
    std::optional<std::string> ValueIfGiven(O id) {
        return Given(id) ? std::optional(Value(id)) : std::nullopt;
    }

    // Fail and Done return a copy of result_, keeping what earlier steps filled in, such as json
    // and helpCommand.
    CommandLine Fail(std::string error) {
        result_.mode = Mode::kUsageError;
        result_.text = std::move(error);
        return result_;
    }

    CommandLine Done(Mode mode, std::string text = {}) {
        result_.mode = mode;
        result_.text = std::move(text);
        return result_;
    }

    // The first option given that `taken` leaves out, refused in `who`'s name.
    std::optional<std::string> Refused(CliOptionSet taken, std::string_view who) {
        // Walks CliOptions in their own order, so the option named is the first in that order, not
        // the first typed.
        for (const CliOptionSpec& option : CliOptions()) {
            if (Given(option.id) && (taken & OptionBit(option.id)) == 0) {
                return std::string(who) + " does not take " + std::string(option.name);
            }
        }
        return std::nullopt;
    }

    CommandLine Batch() {
        // Help is answered before refusals, so `--batch --help` works alongside any other options.
        if (Given(O::kHelp)) {
            return Done(Mode::kHelp, BatchHelp());
        }
        if (std::optional<std::string> refused = Refused(BatchHostOptions(), "--batch")) {
            return Fail(*refused);
        }
        BatchOptions& batch = result_.batch;
        // "backup out.bin read" gives two steps, backup with out.bin and read; "restore read"
        // fails because read is a command and restore needs a file.
        for (std::size_t i = 0; i < words_.size(); ++i) {
            const std::string& word = words_[i];
            const BatchCommandSpec* command = FindBatchCommand(word);
            if (command == nullptr) {
                return Fail(WithSuggestion("unknown command: " + word, word, BatchCommands()));
            }
            // Any word after exit is refused, whatever it names.
            if (!batch.steps.empty() && batch.steps.back().command == "exit") {
                // Exit ends the window: nothing after it could run.
                return Fail("nothing can follow exit: " + word);
            }
            BatchStep step{word, command->action, command->button, ""};
            // restore and restore-rom need a file; backup takes one when the
            // next word is not a command.
            const bool next = i + 1 < words_.size() && !words_[i + 1].empty() &&
                              FindBatchCommand(words_[i + 1]) == nullptr;
            if (command->operand == CliOperand::kFile && !next) {
                return Fail(word + " needs a backup file");
            }
            if (command->operand != CliOperand::kNone && next) {
                // Advancing i here makes the file name skipped as a command.
                step.file = words_[++i];
            }
            batch.steps.push_back(std::move(step));
        }
        batch.port = ValueIfGiven(O::kPort);
        batch.format = ValueIfGiven(O::kFormat);
        batch.trace = ValueIfGiven(O::kTrace);
        // CLI11 has already checked the value, so WaitSeconds yields seconds here whenever the
        // option was given.
        batch.waitPort = Given(O::kWaitPort) ? WaitSeconds(Value(O::kWaitPort)) : std::nullopt;
        batch.json = Given(O::kJson);
        // The three flags fill confirm in this order: --yes, --no-backup, --other-detector.
        batch.confirm = {Given(O::kYes), Given(O::kNoBackup), Given(O::kOtherDetector)};
        batch.dryRun = Given(O::kDryRun);
        batch.keepGoing = Given(O::kKeepGoing);
        return Done(Mode::kBatch);
    }

    CommandLine ListPorts() {
        if (Given(O::kHelp)) {
            return Done(Mode::kHelp, ProgramHelp());
        }
        if (std::optional<std::string> refused = Refused(ListPortsOptions(), "--list-ports")) {
            return Fail(*refused);
        }
        // Words are checked after options, so an option the mode refuses is reported first.
        if (!words_.empty()) {
            return Fail("--list-ports takes no command: " + words_.front());
        }
        return Done(Mode::kListPorts);
    }

    CommandLine WithoutCommand() {
        if (Given(O::kHelp)) {
            return Done(Mode::kHelp, ProgramHelp());
        }
        if (Given(O::kVersion)) {
            // --version takes only the program-wide options.
            if (std::optional<std::string> refused = Refused(ProgramOptions(), "--version")) {
                return Fail(*refused);
            }
            return Done(Mode::kVersion, VersionText());
        }
        // --trace FILE alone: the window, with the wire traced.
        if (!Refused(OptionBit(O::kTrace), "") && Given(O::kTrace)) {
            result_.window.trace = Value(O::kTrace);
            return Done(Mode::kWindow);
        }
        // Reached for options that open no mode, such as --json alone.
        return Fail("no command given");
    }

    CommandLine Command() {
        const std::string& name = words_.front();
        const CliCommandSpec* command = FindCliCommand(name);
        if (command == nullptr) {
            return Fail(WithSuggestion("unknown command: " + name, name, CliCommands()));
        }
        result_.request.command = command;
        // Set before any check, so every later error can point at this command's own help.
        result_.helpCommand = "kelm9dmaster help " + name;
        if (Given(O::kHelp)) {
            return Done(Mode::kHelp, CommandHelp(*command));
        }
        if (std::optional<std::string> refused = Refused(command->options, name)) {
            return Fail(*refused);
        }
        // help and completion take words of their own, so they leave before the FILE and SERIAL
        // checks.
        if (command->id == CliCommandId::kHelp) {
            return Help();
        }
        if (command->id == CliCommandId::kCompletion) {
            return Completion();
        }
        // For a command taking no operand, a second word that is a command gets a clearer message
        // than a stray FILE.
        if (words_.size() > 1 && command->operand == CliOperand::kNone) {
            if (FindCliCommand(words_[1]) != nullptr) {
                return Fail("one command at a time: " + name + " and " + words_[1]);
            }
            return Fail(name + " takes no FILE: " + words_[1]);
        }
        if (command->operand == CliOperand::kTwoFiles) {
            return TwoFiles(*command);
        }
        const bool serial = command->operand == CliOperand::kOptionalSerial ||
                            command->operand == CliOperand::kSerial;
        const std::string operand = serial ? "SERIAL" : "FILE";
        // Past this point there are at most two words: the command and one operand.
        if (words_.size() > 2) {
            return Fail(name + " takes one " + operand + ": " + words_[2]);
        }
        if (words_.size() == 2 && words_[1].empty()) {
            return Fail(name +
                        (serial ? ": the serial number is empty" : ": the file name is empty"));
        }
        // Only kFile and kSerial require the operand; kOptionalSerial, for one, may go without.
        if ((command->operand == CliOperand::kFile || command->operand == CliOperand::kSerial) &&
            words_.size() < 2) {
            return Fail(name + " needs a " + operand + ": " + CommandSynopsis(*command));
        }
        if (command->id == CliCommandId::kReport && Given(O::kJson) && !Given(O::kHtml)) {
            // The page and the JSON report cannot share standard output.
            return Fail("report --json needs --html FILE");
        }
        CliRequest& request = result_.request;
        // The single operand goes to serial or file according to the command's operand kind.
        if (words_.size() == 2) {
            (serial ? request.serial : request.file) = words_[1];
        }
        return Options();
    }

    // diff A B, or diff A --port NAME: exactly one second side.
    CommandLine TwoFiles(const CliCommandSpec& command) {
        const std::string name(command.name);
        // Name checks come before the count checks, so `diff "" b` reports the empty name.
        if (words_.size() > 3) {
            return Fail(name + " compares two: " + words_[3]);
        }
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (words_[i].empty()) {
                return Fail(name + ": the file name is empty");
            }
        }
        if (words_.size() == 1) {
            return Fail(name + " needs a FILE: " + CommandSynopsis(command));
        }
        // Cases: `diff A` fails, `diff A --port P` compares with the detector, `diff A B` compares
        // two files, `diff A B --port P` and `diff A B --trace T` fail.
        if (words_.size() == 2 && !Given(O::kPort)) {
            return Fail(name + " needs a second FILE, or --port NAME to compare with the detector");
        }
        if (words_.size() == 3 && Given(O::kPort)) {
            return Fail(name + " compares two: B or --port, not both");
        }
        if (words_.size() == 3 && Given(O::kTrace)) {
            return Fail(name + " of two backups opens no port: --trace has nothing to write");
        }
        result_.request.file = words_[1];
        if (words_.size() == 3) {
            result_.request.second = words_[2];
        }
        return Options();
    }

    // What every command takes from the options given.
    CommandLine Options() {
        // Fills every field whatever the command; options the command does not take were already
        // refused, so they cannot be set here.
        CliRequest& request = result_.request;
        request.port = ValueIfGiven(O::kPort);
        request.trace = ValueIfGiven(O::kTrace);
        // As in Batch, a value given here has already passed CheckWaitSeconds.
        request.waitPort = Given(O::kWaitPort) ? WaitSeconds(Value(O::kWaitPort)) : std::nullopt;
        request.json = Given(O::kJson);
        request.confirm = {Given(O::kYes), Given(O::kNoBackup), Given(O::kOtherDetector)};
        request.dryRun = Given(O::kDryRun);
        request.status = Given(O::kStatus);
        request.expectSerial = ValueIfGiven(O::kExpectSerial);
        request.check = Given(O::kCheck);
        request.html = ValueIfGiven(O::kHtml);
        return Done(Mode::kCommand);
    }

    // help [COMMAND]
    CommandLine Help() {
        // `help` alone gives the program help, `help read` that command's, and a third word is
        // refused.
        if (words_.size() > 2) {
            return Fail("help takes one COMMAND: " + words_[2]);
        }
        if (words_.size() == 1) {
            return Done(Mode::kHelp, ProgramHelp());
        }
        const CliCommandSpec* about = FindCliCommand(words_[1]);
        if (about == nullptr) {
            return Fail(WithSuggestion("unknown command: " + words_[1], words_[1], CliCommands()));
        }
        return Done(Mode::kHelp, CommandHelp(*about));
    }

    // completion SHELL: the script is printed as help is.
    CommandLine Completion() {
        if (words_.size() > 2) {
            return Fail("completion takes one SHELL: " + words_[2]);
        }
        // A missing shell is passed as "" and is first offered to CompletionScript; only when that
        // yields no script is it reported as needed.
        const std::string shell = words_.size() == 2 ? words_[1] : "";
        if (std::optional<std::string> script = CompletionScript(shell)) {
            return Done(Mode::kHelp, std::move(*script));
        }
        if (shell.empty()) {
            return Fail("completion needs a SHELL: bash, zsh or fish");
        }
        std::string message = "no completion for " + shell + ": bash, zsh or fish";
        if (const std::optional<std::string_view> nearest =
                NearestName(shell, CompletionShells())) {
            message += " (did you mean " + std::string(*nearest) + "?)";
        }
        return Fail(message);
    }

    // Named kelm9dmaster in CLI11's own messages.
    CLI::App app_{"kelm9dmaster"};
    // Filled by the constructor for each entry in CliOptions, and read through Option().
    std::array<CLI::Option*, kOptionCount> options_{};
    // CLI11 writes each option's value here; for flags they stay empty, and their count() is what
    // Given reads.
    std::array<std::string, kOptionCount> values_;
    std::vector<std::string> words_;
    // Built up over the parse and copied out by Done and Fail.
    CommandLine result_;
};

}  // namespace

// "-platform xcb" opens the window with those two words for the toolkit; "--trace t.log -style
// fusion" traces to t.log and passes "-style fusion"; "-style fusion read" names a command, so it
// goes to the parser.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    // The window toolkit's arguments go to it untouched: first, or after
    // --trace FILE, and only where no command is named.
    const std::size_t toolkit = !args.empty() && IsToolkitWord(args[0]) ? 0
                                : args.size() > 2 && args[0] == "--trace" && IsToolkitWord(args[2])
                                    ? 2
                                    : args.size();
    // No arguments at all also means the window, with no toolkit arguments.
    if (args.empty() || (toolkit < args.size() && !NamesACommand(args))) {
        CommandLine window;
        window.mode = Mode::kWindow;
        if (toolkit == 2) {
            window.window.trace = args[1];
        }
        // Everything from the toolkit word on goes to the toolkit, in order.
        window.window.toolkitArgs.assign(args.begin() + static_cast<std::ptrdiff_t>(toolkit),
                                         args.end());
        return window;
    }
    // A fresh Parser for each call, since its options and result are filled once.
    return Parser().Parse(args);
}

}  // namespace kelm9d
