/*
 * Turns the argument vector into an Invocation and prints the help, version and usage-error texts.
 * The kCommands table drives it: a command's name selects its row, and that row's option bits,
 * argument minimum and texts decide what the parser accepts and what the help shows. Parsing is
 * one pass from left to right, so the command has to come before its own options; checks that
 * depend on the whole line wait until the pass is over. A result counts as a usage error until the
 * end of the parse says otherwise, which lets a failing branch just fill in the error text and
 * return. ReportUsageError then prints that text.
 */
#include "command_line.h"

#include <cstring>
#include <string_view>

#include "file_name.h"

#ifndef BINDLESTOW_VERSION
#error "BINDLESTOW_VERSION must be defined by the build"
#endif

namespace cli {

namespace {

// One row per command, its values in the order of Command's fields. The minimum number of
// arguments counts the target folder, so unzip and zip ask for 2: TARGET and at least one file.
// --name-encoding has no bit here, as the parser accepts it by action instead. A new option bit
// needs three things together: the bit in the row, a branch in ParseCommandLine and its text in
// the details and the general help.
constexpr Command kCommands[] = {
    {"list", "[--json] [--recover] [--name-encoding CP] ARCHIVE...", "one line per member of each archive",
     "Lists the members of each archive, one line per member: index, date (MM-DD-YY),\n"
     "time (HH:MM), compressed size, original size, percentage saved, method,\n"
     "attributes and name, separated by tabs. A control character in a name shows as\n"
     "^X and a byte that is not part of valid UTF-8 as \\xNN.\n"
     "\n"
     "\n"
     "An archive whose end or central directory is missing, cut short or damaged lists\n"
     "no members, as its directory is what a listing reads.\n"
     "\n"
     "      --json                one JSON document instead of the lines (see bindlestow-cli\n"
     "                            --help)\n"
     "      --recover             list what unzip recovers from such an archive: the members\n"
     "                            that are whole, found from their local headers\n"
     "      --name-encoding CP    read names written without the UTF-8 flag in code page\n"
     "                            CP (see bindlestow-cli --help); default auto\n",
     Action::List, 1, kJsonOption | kRecoverOption, false},
    {"total", "ARCHIVE...", "the total unpacked size of the archives",
     "Prints the total unpacked size of all the archives, as the window's total label\n"
     "shows it: \"<size> bytes free needed to uncompress\".\n",
     Action::Total, 1, 0, false},
    {"unzip", "[--no-overwrite] [--password-file FILE] [--name-encoding CP] TARGET ARCHIVE...", "extract each archive into TARGET",
     "Extracts each archive into the folder TARGET, keeping the members' folders.\n"
     "Existing files are replaced; with --no-overwrite they are kept. A relative TARGET\n"
     "is taken from the working folder; TARGET is used as given, blanks included.\n"
     "\n"
     "An encrypted member needs its archive's password. It is asked for on the\n"
     "terminal, without echo, when standard input is a terminal (an empty answer skips\n"
     "the archive's encrypted members, end of input stops the command), or read from\n"
     "--password-file. A password that works is tried first on the next archive.\n"
     "\n"
     "      --no-overwrite          keep every file that already exists\n"
     "      --password-file FILE    the password is the first line of FILE (\"-\": standard\n"
     "                              input); a wrong one is reported, not asked again\n"
     "      --name-encoding CP      read names written without the UTF-8 flag in code page\n"
     "                              CP (see bindlestow-cli --help); default auto\n",
     Action::Unzip, 2, kNoOverwriteOption | kPasswordFileOption, true},
    {"zip", "[--encrypt [--password-file FILE]] TARGET FILE...", "pack each file into an archive of its own",
     "Packs each FILE into an archive of its own in the folder TARGET (made when\n"
     "missing), named after the file up to its last dot without blanks at its ends,\n"
     "with \".zip\" added (notes.txt and \"notes .txt\" give TARGET/notes.zip).\n"
     "\n"
     "      --encrypt               encrypt every member with AES-256; the password is\n"
     "                              asked twice on the terminal, or read from\n"
     "      --password-file FILE    (the first line of FILE; \"-\": standard input)\n",
     Action::Zip, 2, kEncryptOption | kPasswordFileOption, true},
    {"test", "[--json] [--password-file FILE] ARCHIVE...", "check every member of each archive, writing nothing",
     "Reads every member of each archive through its decoder and writes nothing. Each\n"
     "member's CRC, its AES authentication code and its size are checked against the\n"
     "archive's records, and its local header against the central directory. A bad\n"
     "member does not stop the test. For each archive, one line per bad member on\n"
     "standard output, \"ARCHIVE: MEMBER: REASON\" (CRC mismatch, data error, cut\n"
     "short, wrong password, unsupported method, headers disagree), then one summary\n"
     "line, \"ARCHIVE: 1,204 members OK\" or \"ARCHIVE: 3 of 1,204 members failed\"; an\n"
     "archive that cannot be read at all gives \"ARCHIVE: cannot be tested: REASON\".\n"
     "An archive cut short or with a damaged central directory is tested as far as\n"
     "unzip recovers it: a line says how many members were recovered and what is\n"
     "missing, then \"ARCHIVE: 12,718 recovered members OK\"; it exits with 1.\n"
     "Passwords are asked for or read as unzip's are.\n"
     "\n"
     "      --json                  one JSON document instead of the lines (see\n"
     "                              bindlestow-cli --help)\n"
     "      --password-file FILE    the password is the first line of FILE (\"-\": standard\n"
     "                              input); a wrong one is reported, not asked again\n",
     Action::Test, 1, kJsonOption | kPasswordFileOption, false},
};

// Shared by the general help and each command's help, so the wording stays the same in both. It is
// printed through %s, not as a format string, so a percent sign in it would need no doubling.
constexpr const char kCommonOptions[] =
    "  -q, --quiet         no progress bar; failures and warnings are still reported\n"
    "                      on standard error\n"
    "  -h, --help          show this help; after a command's name, that command's help\n";

// Gives the table row for an exact, case-sensitive name, or null. The pointer refers to the static
// table, so an Invocation can keep it for as long as the program runs.
const Command* FindCommand(std::string_view name) {
    for (const Command& c : kCommands) {
        // With a string_view on the left this compares characters, not pointers.
        if (name == c.name) return &c;
    }
    // The parser turns null into its "unknown command" error.
    return nullptr;
}

// The code pages --name-encoding takes, besides "auto".
constexpr const char* kNameEncodings[] = {"CP437", "CP850",  "CP852",  "CP866",  "CP932", "CP936",
                                          "CP949", "CP950",  "CP1250", "CP1251", "CP1252", "KOI8-R"};

// `text` as one of kNameEncodings or "auto", without regard to case; false for
// anything else.
bool CanonicalNameEncoding(std::string_view text, std::string& out) {
    // Works on a copy, raising only a to z. This does not depend on the locale, and it means the
    // entries of kNameEncodings have to be in upper case to be found: "koi8-r" becomes "KOI8-R"
    // and matches.
    std::string upper(text);
    for (char& c : upper)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // Compared in upper case because the copy has been raised by now.
    if (upper == "AUTO") {
        // Empty stands for auto, and clearing matters when the option is repeated:
        // "--name-encoding CP866 --name-encoding auto" ends as auto, not CP866.
        out.clear();
        return true;
    }
    for (const char* name : kNameEncodings) {
        if (upper == name) {
            // Stores the table's spelling, not the user's, so later code sees one form of each
            // name.
            out = name;
            return true;
        }
    }
    // `out` is left as it was. An empty text also ends here, which is how a missing value is
    // refused.
    return false;
}

// A null shortForm means the option has only a long form; it is tested first because a string_view
// must not be compared with a null pointer.
bool Is(std::string_view arg, const char* shortForm, const char* longForm) {
    return (shortForm && arg == shortForm) || arg == longForm;
}

}  // namespace

std::span<const Command> Commands() { return kCommands; }

// Walks the arguments once, then settles `ask`. A mistake found during the walk returns at once
// and so wins over --help: "nosuch --help" reports the unknown command. A shortage of arguments is
// judged only afterwards, so "unzip --help" shows help although TARGET is absent.
Invocation ParseCommandLine(int argc, const char* const* argv) {
    Invocation call;
    // help and version are only noted during the walk, since the command they may belong to can
    // still follow, as in "-h list". `literal` turns true at the first "--" and stays so.
    bool help = false, version = false, literal = false;
    // Starts at 1 because argv[0] is the program's own name.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (!literal && arg == "--") {
            // The marker itself is dropped, but only the first one: a second "--" finds literal
            // set and is kept as a name.
            literal = true;
        } else if (!literal && arg.size() > 1 && arg.front() == '-') {
            // A lone "-" does not get here, because the size test sends it on as a plain argument.
            if (Is(arg, "-h", "--help")) {
                help = true;
            } else if (Is(arg, "-V", "--version")) {
                version = true;
            } else if (Is(arg, "-q", "--quiet")) {
                call.quiet = true;
            } else if (arg == "--no-overwrite" && call.command &&
                       (call.command->options & kNoOverwriteOption)) {
                // Needs a command already seen whose row has the bit. Otherwise the argument falls
                // through to the unknown option error, so "--no-overwrite unzip" is refused, and
                // so is "list --no-overwrite". The other command options follow the same pattern.
                call.overwrite = false;
            } else if (arg == "--json" && call.command && (call.command->options & kJsonOption)) {
                call.json = true;
            } else if (arg == "--recover" && call.command && (call.command->options & kRecoverOption)) {
                call.recover = true;
            } else if (arg == "--encrypt" && call.command && (call.command->options & kEncryptOption)) {
                call.encrypt = true;
            } else if ((arg == "--password-file" || arg.starts_with("--password-file=")) && call.command &&
                       (call.command->options & kPasswordFileOption)) {
                // Both spellings are accepted: the value after "=" in the same argument, or the
                // whole next argument.
                if (arg != "--password-file") {
                    // Cuts off the prefix with its "=": "--password-file=key.txt" leaves
                    // "key.txt".
                    call.passwordFile = std::string(arg.substr(std::strlen("--password-file=")));
                } else if (i + 1 < argc) {
                    // Stepping i past the value keeps the loop from reading it again. The next
                    // argument is taken whatever it looks like, so "-" arrives here as standard
                    // input and is not treated as a name.
                    call.passwordFile = argv[++i];
                }
                // Catches "--password-file=" with nothing after the sign.
                if (call.passwordFile.empty()) {
                    call.error = "--password-file needs a file name (\"-\" for standard input)";
                    return call;
                }
            } else if ((arg == "--name-encoding" || arg.starts_with("--name-encoding=")) && call.command &&
                       call.command->action != Action::Zip) {
                // Every command that reads archives takes it.
                std::string_view value;
                // When the option is the last argument, value stays empty and is refused below
                // like any unknown code page.
                if (arg != "--name-encoding") {
                    value = arg.substr(std::strlen("--name-encoding="));
                } else if (i + 1 < argc) {
                    value = argv[++i];
                }
                // Checked while parsing, so a mistyped code page stops the command before it
                // touches an archive.
                if (!CanonicalNameEncoding(value, call.nameEncoding)) {
                    call.error = "--name-encoding takes auto or a code page: CP437, CP850, CP852, CP866, CP932, "
                                 "CP936, CP949, CP950, CP1250, CP1251, CP1252 or KOI8-R";
                    return call;
                }
            } else if (arg == "-P" || arg == "--password" || arg.starts_with("--password=")) {
                // Refused with or without a command. The message does not repeat the argument,
                // which may contain the password itself; the general branch below would echo it.
                // "--password-file" does not match these tests, as its next character is "-" and
                // not "=".
                call.error = "a password is never taken from the command line, where other users can read "
                             "it: use --password-file FILE (\"-\" for standard input) or answer on the terminal";
                return call;
            } else {
                // Names the command when one is known, since an option may be valid for one
                // command and not another: "total --json" gives "unknown option --json for total".
                call.error = "unknown option " + std::string(arg) +
                             (call.command ? " for " + std::string(call.command->name) : std::string()) +
                             " (put \"--\" before names that begin with \"-\")";
                return call;
            }
        } else if (!call.command && !literal) {
            // The first plain argument before "--" is the command; later ones are its arguments.
            call.command = FindCommand(arg);
            if (!call.command) {
                // call.command is null here, so ReportUsageError shows the general usage line.
                call.error = "unknown command " + std::string(arg);
                return call;
            }
        } else {
            // Also reached after "--" when no command was given; the check after the loop deals
            // with that case. Names are decoded into QStrings, while passwordFile keeps the bytes
            // of argv.
            call.args << rtl::DecodeFileName(arg);
        }
    }

    // The order of this chain sets the precedence: version, then help, then the checks for a
    // runnable command. With both -V and -h, the version is shown.
    if (version) {
        call.ask = Invocation::Ask::Version;
    } else if (help) {
        call.ask = call.command ? Invocation::Ask::CommandHelp : Invocation::Ask::GeneralHelp;
    } else if (!call.command) {
        // "-- list a.zip" has arguments but no command, because nothing after "--" is looked up,
        // and gives "unknown command". A bare "-q" gives "a command is needed".
        call.error = literal || !call.args.isEmpty() ? "unknown command" : "a command is needed";
    } else if (call.args.size() < call.command->minArgs) {
        // "unzip out" has one argument where the row asks for two, so it stops here.
        call.error = "too few arguments for " + std::string(call.command->name);
    } else if (call.command->action == Action::Zip && !call.passwordFile.empty() && !call.encrypt) {
        // Has to wait for the end of the loop, because --encrypt may come after --password-file on
        // the line.
        call.error = "--password-file is for zip --encrypt";
    } else {
        // The one place that allows a command to run; the error branches leave `ask` at its
        // initial UsageError.
        call.ask = Invocation::Ask::Run;
    }
    return call;
}

// The command list is built from the table, but the option, JSON and exit status sections are
// written by hand and have to be kept in step with the commands and the kExit constants. The long
// text is itself a format string, so a literal percent sign in it must be doubled.
void PrintGeneralHelp(std::FILE* out) {
    std::fprintf(out,
                 "Usage: bindlestow-cli [-q] COMMAND [OPTION]... ARGUMENT...\n"
                 "  or:  bindlestow-cli COMMAND --help\n"
                 "  or:  bindlestow-cli --version\n"
                 "Lists, totals, unzips, zips and tests zip archives without a window, on the\n"
                 "same engines and with the same texts as the Bindlestow program.\n"
                 "\n"
                 "Commands:\n");
    // "%22s" with an empty string prints 22 blanks, which puts each summary on its own line
    // starting at column 23.
    for (const Command& c : kCommands) std::fprintf(out, "  %s %s\n%22s%s\n", c.name, c.synopsis, "", c.summary);
    // The single %s in this text takes kCommonOptions, the last argument; adding another
    // conversion means adding an argument in the same position.
    std::fprintf(out,
                 "\n"
                 "Options:\n"
                 "%s"
                 "  -V, --version       show the version\n"
                 "      --json          (list, test) one JSON document instead of the lines\n"
                 "      --recover       (list) the members a damaged archive's unzip recovers\n"
                 "      --no-overwrite  (unzip) keep every file that already exists\n"
                 "      --password-file FILE\n"
                 "                      (unzip, test, zip --encrypt) the password is the first line\n"
                 "                      of FILE (\"-\": standard input); never on the command line\n"
                 "      --encrypt       (zip) encrypt the members with AES-256\n"
                 "      --name-encoding CP\n"
                 "                      (every command that reads archives) the code page of\n"
                 "                      member names written without the UTF-8 flag: CP437,\n"
                 "                      CP850, CP852, CP866, CP932 (Shift-JIS), CP936 (GBK),\n"
                 "                      CP949 (Korean), CP950 (Big5), CP1250, CP1251, CP1252,\n"
                 "                      KOI8-R,\n"
                 "                      or auto (the default: chosen once per archive from\n"
                 "                      all such names; CP437, the format's own rule, unless\n"
                 "                      the names are plainly in another). Names marked UTF-8\n"
                 "                      and names with a matching Unicode Path field are read\n"
                 "                      as they say\n"
                 "  --                  every argument after it is a name, even one that\n"
                 "                      begins with \"-\"\n"
                 "\n"
                 "While unzip, zip or test runs for more than half a second, a progress bar shows\n"
                 "on standard error when standard error is a terminal (never with --quiet).\n"
                 "\n"
                 "JSON listing:\n"
                 "  list --json writes one object: {\"archives\": [...]}, one entry per ARCHIVE in\n"
                 "  the order given, each {\"path\", \"ok\", \"members\": [...]}; \"ok\" is false when\n"
                 "  the archive could not be read whole or its name was passed over. Each\n"
                 "  member has these fields:\n"
                 "    index            position in the archive, from 1 (number)\n"
                 "    modified         local date and time, ISO 8601 \"YYYY-MM-DDTHH:MM\",\n"
                 "                     or null when the archive holds none\n"
                 "    compressed_size  stored bytes (number)\n"
                 "    original_size    unpacked bytes (number)\n"
                 "    saved_percent    percentage saved, 0 to 100 (number)\n"
                 "    method           \"Stored\", \"Deflated\", ... or \"Unknown\"\n"
                 "    method_code      the compression method's number in the zip format\n"
                 "    method_name      its name: \"Store\", \"Deflate\", \"Deflate64\", \"BZip2\",\n"
                 "                     \"LZMA\", \"XZ\", \"Zstandard\", \"PPMd\", ...; null for a\n"
                 "                     number the format does not assign\n"
                 "    attributes       the eight attribute letters, as in the lines\n"
                 "    encrypted        true or false\n"
                 "    link             true for a symbolic link\n"
                 "    name             the member's name; a byte that is not part of valid\n"
                 "                     UTF-8 is written as the text \\xNN\n"
                 "    raw_name_hex     only when the name was read from other bytes (a code\n"
                 "                     page, a Unicode Path field): the name's bytes as\n"
                 "                     stored, in hexadecimal\n"
                 "  Field names stay as they are; new fields may be added.\n"
                 "\n"
                 "JSON test report:\n"
                 "  test --json writes one object: {\"archives\": [...]}, one entry per ARCHIVE in\n"
                 "  the order given, each with these fields:\n"
                 "    path             the archive's full path\n"
                 "    ok               true when every member is intact\n"
                 "    members          the archive's number of members (0 when unreadable)\n"
                 "    failed           the number of bad members\n"
                 "    error            why the archive could not be read at all, or what\n"
                 "                     recovery found of a cut-short or damaged one; else null\n"
                 "    recovered        true, only for an archive whose members were recovered\n"
                 "                     from their local headers (members counts those)\n"
                 "    failures         one object per bad member: {\"member\", \"reason\",\n"
                 "                     \"error_code\"} (the engine's error number)\n"
                 "\n"
                 "Exit status:\n"
                 "  0      every archive and file was handled (test: every member is intact)\n"
                 "  1      an archive or file failed, or a name was passed over (it holds no\n"
                 "         \".zip\"); each is reported on standard error (test: a member\n"
                 "         is bad or an archive cannot be read; reported on standard output)\n"
                 "  2      the command line was wrong\n"
                 "  3      nothing else failed, but encrypted members were skipped (test: could\n"
                 "         not be checked): the password was wrong, or none was given\n"
                 "  128+N  interrupted by signal N (SIGINT, SIGTERM or SIGHUP): the action\n"
                 "         under way was cancelled and left no partial file\n"
                 "\n"
                 "Environment:\n"
                 "  BINDLESTOW_PROGRESS_DELAY  seconds a job runs before its progress bar\n"
                 "                             shows (default 0.5)\n"
                 "\n"
                 "Examples:\n"
                 "  $ bindlestow-cli list --json photos.zip | python3 -m json.tool\n"
                 "  $ bindlestow-cli unzip --no-overwrite ~/restored backup-*.zip\n"
                 "  $ bindlestow-cli zip /tmp/packed notes.txt report.pdf\n"
                 "  $ bindlestow-cli test --password-file key.txt backup-*.zip\n",
                 kCommonOptions);
}

// The details are expected to end with a newline: the one in the format then makes the blank line
// before "Options:". The command's own options therefore appear in the details, above the common
// ones.
void PrintCommandHelp(const Command& command, std::FILE* out) {
    std::fprintf(out, "Usage: bindlestow-cli %s [-q] %s\n\n%s\nOptions:\n%s", command.name, command.synopsis,
                 command.details, kCommonOptions);
}

void PrintVersion(std::FILE* out) {
    // BINDLESTOW_VERSION has to expand to a string, as %s reads it.
    std::fprintf(out, "bindlestow-cli %s\n", BINDLESTOW_VERSION);
}

// Meant for an Invocation whose `ask` is UsageError, as only then is the error text filled in. The
// text goes through %s because it can contain the user's own argument, where a percent sign must
// not act as a conversion.
int ReportUsageError(const Invocation& call) {
    std::fprintf(stderr, "bindlestow-cli: %s\n", call.error.c_str());
    // Once the command was recognised, its own synopsis is more use than the general form, for
    // example after too few arguments.
    if (call.command) {
        std::fprintf(stderr, "Usage: bindlestow-cli %s [-q] %s\n", call.command->name, call.command->synopsis);
    } else {
        std::fprintf(stderr, "Usage: bindlestow-cli [-q] COMMAND [OPTION]... ARGUMENT...\n");
    }
    std::fprintf(stderr, "Try 'bindlestow-cli --help' for more.\n");
    // Handed back so that the caller can use it directly as the exit status, 2.
    return kExitUsage;
}

}  // namespace cli
