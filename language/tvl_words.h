// tvl_words: the rows of the language table (language/tvl_language.h), constexpr, so that
// the debugger's dispatch table and the emulator's interpreter table are derived from them
// at compile time. Rows are in the debugger's dispatch order; aliases share their texts.
#pragma once
#include "language/tvl_language.h"

namespace tvl_text {

// Words of the full TVL language that the bundled emulator does not implement.
constexpr std::string_view NOT_HERE =
    "A command of the full TVL language that tvldebug passes to the emulator as written. The "
    "bundled emulator does not implement it: it answers 160 and does nothing, so that a "
    "script never takes for done what was not done. A script that needs it runs only against "
    "an emulator that has it.";
// Shared by the three macros that build rows with in_emulator false, so these words promise the
// same answer whether their line is passed on or queued. The parenthesis limits the text to the
// bundled emulator, since another emulator may run the word. The field can't be left empty:
// rows_sound in tvl_language.cpp refuses a row without an errors text, and the build stops.
constexpr std::string_view NOT_HERE_ERRORS = "160 Error -- Bad Command. (from the bundled emulator)";
// Differs from NOT_HERE in the route the line takes: TVL_QUEUED_ONLY pairs it with TVL_RUNS_QUEUE,
// so the text has to speak of queuing and waiting instead of passing on. The answer, 160, is the
// same by either route. The pieces of the literal are joined without a separator, so the blank
// that ends each piece is what keeps its last word apart from the next.
constexpr std::string_view NOT_HERE_QUEUED =
    "A background or file-transfer command of the full TVL language that tvldebug queues to "
    "the emulator's background queue and waits for. The bundled emulator does not implement "
    "it and answers 160.";

// Shown for every drive row, A: to Z:, and therefore names no letter. The order it describes, the
// emulator first and tvldebug after, is what TVL_RUNS_BOTH means in those rows. Since tvldebug
// follows only on acceptance, a refused drive leaves both on the drive they had.
constexpr std::string_view DRIVE =
    "Makes the drive current, for the emulator and then for tvldebug (through the drive "
    "mapping of docs/dos-paths.md). tvldebug passes the line on as written; when the emulator "
    "accepts it, tvldebug follows. A drive this system does not map leaves tvldebug's drive as "
    "it was.";
// The two codes arise at different stages. Text after the drive is a fault of form, which a check
// can find without running the line. An unmapped drive depends on the system the line runs on, so
// such a line can be well formed and still end with 162.
constexpr std::string_view DRIVE_ERRORS =
    "161 Error -- Bad Syntax. (text after the drive); 162 Error Detected While Executing "
    "Command. (a drive that is not mapped)";

// Shared by CHDIR and its alias CD. The emulator receives the line as written and expands $n
// itself, while tvldebug works from its own substituted copy. With V1 holding C:\DATA, CD $1 goes
// out unchanged, and after acceptance tvldebug changes to C:\DATA.
constexpr std::string_view CHDIR =
    "Changes the current directory, for the emulator and then for tvldebug. The path is the "
    "rest of the line (a DOS or a native path, $n expanded). tvldebug passes the line on as "
    "written and, when the emulator accepts it, changes its own directory to the rest of the "
    "substituted line.";
// A missing path is a fault of form, 161; a path that names no directory shows only when the line
// runs, 162. On either one tvldebug stays where it was, because it changes directory only after
// the emulator accepts the line.
constexpr std::string_view CHDIR_ERRORS =
    "161 Error -- Bad Syntax. (no path); 162 Error Detected While Executing Command. (no such "
    "directory)";

// Shared by EXIT, STEXIT and HARDEXIT, which therefore promise the same behaviour. Its last
// sentence has to agree with the rows: they carry TVL_RUNS_DEBUGGER with in_emulator false, and
// rows_sound rejects a row that is kept by tvldebug and yet marked as run by the emulator.
constexpr std::string_view EXIT =
    "Ends the debugging session at any level, with the reminder that the emulator is still "
    "resident. The line is not passed to the emulator.";
// Not a failure but the message the session ends with; it stands in the errors field because that
// field holds the texts a script author may see and may not be empty. It differs from the ending
// of STOP and of RETURN in the main script, whose text has no reminder about removing the
// emulator.
constexpr std::string_view EXIT_ERRORS =
    "Ends with \"End Of Debug Session -- Any Key Returns To DOS. You Must Remove Talvane.\"";

// Shared by INVOKE and its alias X. The promise that variables are not touched matches
// TVL_EFFECTS, which has no entry for this family: tvl_line_effects returns 0 for an INVOKE line
// but TVL_SETS_VARIABLES for a CALL line. If INVOKE ever takes parameters, this text and that
// table change together.
constexpr std::string_view INVOKE =
    "Runs another script in a window of its own over the current one, without parameters: the "
    "variables are not touched. When the script ends (RETURN or its last line) the current "
    "script goes on after this line.";
// Semicolons separate the messages, and a parenthesis after a message tells what follows from it.
// Two of them, the missing name and the file not found, are also in the CALL row, so a change of
// wording has to be made in both places. The parameter message belongs to INVOKE alone, since CALL
// accepts parameters.
constexpr std::string_view INVOKE_ERRORS =
    "\"No Filename To Invoke Given!\"; \"Explicit Invoke Cannot Take Parameters!\"; "
    "\"Invoke File Not Found!\"; \"Too Many Nested Levels Deep -- Any Key Aborts Debug "
    "Session!\" (ends the session)";

// Shared by CHAIN and its alias C. The level stays the same, so the return point is inherited. If
// MAIN calls A, and A chains to B, the end of B goes on after the CALL in MAIN, and nothing after
// the CHAIN line in A runs. That is the difference from INVOKE, which comes back to the script it
// was written in.
constexpr std::string_view CHAIN =
    "Replaces the current script with another one at the same level, without parameters. When "
    "the chained script ends, execution goes on where the replaced script would have gone on: "
    "after the line that entered it, or the end of the session for the main script. The name is "
    "taken in upper case.";
// Has no message about nested levels, unlike INVOKE_ERRORS, because a chained script replaces the
// current one and adds no level. The last message has no exclamation mark, while the other two do;
// the texts are quoted as shown, so their punctuation counts.
constexpr std::string_view CHAIN_ERRORS =
    "\"No Filename To Chain Given!\"; \"Chain Cannot Take Parameters!\"; \"Chain File Not "
    "Found\"";

// Shared by SEND and the aliases that TVL_SEND builds. The duration rule ties it to the
// TRANSFER-RATE setting: a file of 19200 bytes at a rate of 9600 takes 2 seconds. tvldebug waits
// for the queue meanwhile, so a low rate holds up the script for as long.
constexpr std::string_view SEND =
    "Uploads a local file to the host through the emulator's background queue (tvldebug waits "
    "for it). ASCII, the default, turns CR LF into the host's records; BINARY sends the bytes "
    "as they are. The local path is a DOS or a native path, relative to the emulator's "
    "directory. The transfer takes the file's size divided by TRANSFER-RATE seconds.";
// Listed by rising code, each with its cause, since one code can have several: 16 covers both a
// missing builtin host and a link that is down. Codes 5, 9, 16 and 161 also appear in
// RECEIVE_ERRORS; 10 and 19 concern the local file that is read and have no counterpart there.
constexpr std::string_view SEND_ERRORS =
    "5 aborted; 9 the host refused the name; 10 Error -- Local File Does Not Exist.; 16 Error "
    "-- Could Not Execute Host File Transfer Program. (no builtin host, or the link is down); "
    "19 the file is larger than 4 MiB; 161 Error -- Bad Syntax. (missing names, unknown or "
    "repeated keywords)";

// Shared by RECEIVE and the aliases that TVL_RECEIVE builds. Because the file appears only when
// complete, a script that finds it need not ask whether it is a partial one. Writing a local file
// is also why the RECEIVE family is in TVL_EFFECTS with TVL_ACTS_ON_MACHINE, while SEND, which
// only reads one, has no entry.
constexpr std::string_view RECEIVE =
    "Downloads a host file into a local file through the emulator's background queue "
    "(tvldebug waits for it). ASCII, the default, writes the host's records with LF; BINARY "
    "writes the bytes as they are. The file appears only when complete; without REPLACE an "
    "existing file is never overwritten.";
// Codes 13, 15 and 18 concern the local file being written, so they are missing from SEND_ERRORS.
// Code 18 can be avoided by the script itself, by adding REPLACE. Code 9 names a different cause
// than for SEND: here the host has no such file, there it refused the name.
constexpr std::string_view RECEIVE_ERRORS =
    "5 aborted; 9 no such host file; 13 DOS Disk Error Detected.; 15 Error -- Could Not Create "
    "Local File.; 16 Error -- Could Not Execute Host File Transfer Program.; 18 Error -- Local "
    "Filename Already Exists. (without REPLACE); 161 Error -- Bad Syntax.";

}  // namespace tvl_text

// The rows. The drive rows and the aliases share their texts through tvl_text.
#define TVL_SENT(word)                                                                             \
    {word, "", TVL_RUNS_EMULATOR, false, TVL_CLASS_EMULATOR, word " ...", tvl_text::NOT_HERE,        \
     tvl_text::NOT_HERE_ERRORS, word}
// As TVL_SENT, but `of` fills alias_of. It must be the upper-case keyword of a row that is no
// alias itself: H may name HELP, but a second alias naming H would fail rows_sound and stop the
// build. The named row may stand before or after this one, since the check searches the whole
// table. Both arguments have to suit the fields, and `word` has to be a string literal, because
// word " ..." joins adjacent literals.
#define TVL_SENT_ALIAS(word, of)                                                                   \
    {word, of, TVL_RUNS_EMULATOR, false, TVL_CLASS_EMULATOR, word " ...", tvl_text::NOT_HERE,        \
     tvl_text::NOT_HERE_ERRORS, word}
// For words that tvldebug queues but the bundled emulator does not run: the route is
// TVL_RUNS_QUEUE, yet in_emulator is false. The two fields are independent, so a queued word is
// not thereby an implemented one. TVL_QUEUED_ONLY("BACKUP") gives the synopsis "BACKUP ..." and
// the example "BACKUP".
#define TVL_QUEUED_ONLY(word)                                                                      \
    {word, "", TVL_RUNS_QUEUE, false, TVL_CLASS_QUEUED, word " ...", tvl_text::NOT_HERE_QUEUED,      \
     tvl_text::NOT_HERE_ERRORS, word}
// Builds an alias of SEND with its own name in the synopsis and example: TVL_SEND("KS") gives "KS
// localfile [TO] hostfile [ASCII | BINARY]". The SEND row is written out in full because this
// macro would make it an alias of itself. rows_sound looks for a target whose alias_of is empty
// and would find none. Its command class and in_emulator have to stay equal to those of that row.
#define TVL_SEND(word)                                                                             \
    {word, "SEND", TVL_RUNS_QUEUE, true, TVL_CLASS_QUEUED,                                         \
     word " localfile [TO] hostfile [ASCII | BINARY]", tvl_text::SEND, tvl_text::SEND_ERRORS,       \
     word " C:\\DATA\\REPORT.TXT TO REPORT"}
// The counterpart of TVL_SEND, with the names in the other order, host file first, and REPLACE
// allowed at the end. The alias also decides the effects: a line that begins with XR is looked up
// under RECEIVE and gets TVL_ACTS_ON_MACHINE without an entry of its own. The RECEIVE row is
// written out for the same reason as SEND.
#define TVL_RECEIVE(word)                                                                          \
    {word, "RECEIVE", TVL_RUNS_QUEUE, true, TVL_CLASS_QUEUED,                                      \
     word " hostfile [TO] localfile [ASCII | BINARY] [REPLACE]", tvl_text::RECEIVE,                 \
     tvl_text::RECEIVE_ERRORS, word " REPORT TO C:\\DATA\\REPORT.TXT REPLACE"}
// The synopsis and example are the bare word, since nothing may follow a drive. TVL_RUNS_BOTH with
// in_emulator true is allowed by rows_sound, which rejects in_emulator only together with
// TVL_RUNS_DEBUGGER. The class is still TVL_CLASS_DEBUGGER, because tvldebug has work left after
// the emulator's answer. `of` is "A:" in each use, so one entry in TVL_EFFECTS serves all the
// letters.
#define TVL_DRIVE(word, of)                                                                        \
    {word, of, TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, word, tvl_text::DRIVE, tvl_text::DRIVE_ERRORS, \
     word}

// Initialisers are positional, so each row follows the field order of TvlWord. Being inline, the
// array is one object for the whole program. The pointers from tvl_language_find therefore belong
// to the same array that tvl_quick::of subtracts from, and a copied row must not be passed there.
// A line whose first word has no row counts as an implicit CALL, so a new keyword also takes that
// name away from scripts started by name alone. The static_assert in tvl_language.cpp rejects
// duplicate, lower-case or overlong keywords.
inline constexpr TvlWord TVL_WORDS[] = {
    // Ordinary commands: tvldebug passes the line to the emulator.
    TVL_SENT("ALERT"),
    {"BACKGROUND", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_EMULATOR, "BACKGROUND",
     "The marker that ends a foreground screen shown for the emulator's queue: the queue counts "
     "it when it reaches it. Run directly it does nothing.",
     "none", "BACKGROUND"},
    TVL_SENT("BREAK"),
    TVL_SENT("COLUMN"),
    TVL_SENT("DISCONNECT"),
    {"DISPLAY", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_EMULATOR, "DISPLAY 'text' | DISPLAY text",
     "Writes the text and a line end to the emulator's screen. A quoted text ends at its closing "
     "quote (the quote written twice stands for one), and nothing may follow it; an unquoted "
     "text is the rest of the line, blanks and quotes included. The quotes are read first: then "
     "$n is replaced by the value of Vn (a value that holds quotes is written as it is) and the "
     "caret notation (^M, ^[, ...) is translated. The text stands on the emulator's screen in "
     "order with the host's output; tvldebug --batch writes it and a line end on standard "
     "output, --test keeps it in the test's JUnit system-out, and --dap shows it in the debug "
     "console.",
     "161 Error -- Bad Syntax. (an unclosed quote, words after the closing quote)",
     "DISPLAY 'Logged on as $1'"},
    TVL_SENT("ENTER"),
    TVL_SENT("FCD"),
    TVL_SENT_ALIAS("H", "HELP"),
    TVL_SENT("HELP"),
    {"LET", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_EMULATOR, "LET Vn = expression",
     "Stores the value of the expression in the variable Vn. Every value is a text; a text of "
     "digits with an optional sign is a number. The expression has + (adds numbers, joins other "
     "texts), - * / on numbers, the comparisons = <> < > <= >= (numeric when both sides are "
     "numbers), AND, OR, NOT, parentheses, 'texts', Vn, $n, VALUE(setting) and ERROR-CODE.",
     "161 Error -- Bad Syntax. (no variable, no =, a bad expression, a bare word); 162 Error "
     "Detected While Executing Command. (a variable beyond the count, arithmetic on a text, "
     "division by zero, a number or value out of range)",
     "LET V2 = V2 + 1"},
    TVL_SENT("LOG"),
    TVL_SENT("LOGPLOT"),
    TVL_SENT("LP"),
    TVL_SENT("QUIET"),
    TVL_SENT_ALIAS("Q", "QUIET"),
    TVL_SENT("RECALL"),
    TVL_SENT("RESETCOMM"),
    TVL_SENT("ROW"),
    TVL_SENT("SCOLUMN"),
    {"SET", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_EMULATOR, "SET setting 'value' | SET setting value",
     "Changes one of the emulator's settings: HOT-KEY, EXITS-DISABLED, LITERAL-ESCAPE, "
     "TERMINAL-TYPE, TRANSFER-RATE or RECORD (VARIABLES is read-only). The value is a quoted text "
     "or else the rest of the line as written. tvldebug gives the settings it changes itself "
     "back when it ends; a script's own changes stay.",
     "161 Error -- Bad Syntax. (no value, an unclosed quote); 162 Error Detected While Executing "
     "Command. (an unknown or read-only setting, a value it does not take)",
     "SET TRANSFER-RATE 9600"},
    TVL_SENT("SROW"),
    TVL_SENT("STORE"),
    TVL_SENT("TRANSFER"),
    TVL_SENT("V"),
    TVL_SENT("VERIFY"),
    TVL_SENT("CLOSE"),
    TVL_SENT("COPY"),
    TVL_SENT("DIR"),
    TVL_SENT("ERASE"),
    TVL_SENT_ALIAS("DEL", "ERASE"),
    TVL_SENT("LOAD"),
    TVL_SENT("MCLEAR"),
    TVL_SENT("MSAVE"),
    TVL_SENT("PS"),
    TVL_SENT("OPEN"),
    TVL_SENT("PLOT"),
    TVL_SENT("PRINT"),
    TVL_SENT_ALIAS("P", "PRINT"),
    TVL_SENT("READ"),
    TVL_SENT("RENAME"),
    TVL_SENT_ALIAS("REN", "RENAME"),
    TVL_SENT("SAVE"),
    TVL_SENT_ALIAS("T", "TYPE"),
    TVL_SENT("TYPE"),
    TVL_SENT("WRITE"),
    TVL_SENT("STLOAD"),
    TVL_SENT("STSAVE"),
    // Host traffic, run by the emulator.
    {"PTRANSMIT", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_PTRANSMIT, "PTRANSMIT 'text'\nPTRANSMIT word",
     "Waits up to 10 seconds for the host's prompt character (DC1), consuming the host's output "
     "up to it, then sends the text ($n and the caret notation expanded: ^M is a carriage "
     "return). The text is quoted, or one word without quotes, as for TRANSMIT.",
     "1 Transmit Error. ... (the link is down); 3 Error -- Timeout While Waiting For Expected Or "
     "Specified Data. (no prompt: nothing sent); 161 Error -- Bad Syntax. (no text, an unclosed "
     "quote, extra words)",
     "PTRANSMIT 'SHOWTIME^M'"},
    {"READHOST", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_READHOST,
     "READHOST h:m:s Vn [UNTIL 'chars'] [TERMINATOR Vm]",
     "Reads host data into Vn, waiting up to the time-out (h:m:s, m:s or s; 0 takes only what is "
     "already there). The read ends at a carriage return, or with UNTIL at any of those "
     "characters; the character that ended it is not stored, TERMINATOR Vm receives it. A value "
     "holds at most 255 characters: the rest of a longer line stays for the next READHOST.",
     "1 the link is down; 3 Error -- Timeout While Waiting For Expected Or Specified Data. (Vn "
     "and Vm keep their values); 161 Error -- Bad Syntax. (no time-out, no variable, extra or "
     "unknown words, an empty UNTIL); 162 Error Detected While Executing Command. (a variable "
     "beyond the count)",
     "READHOST 0:30 V3 UNTIL '>' TERMINATOR V4"},
    {"TRANSMIT", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_TRANSMIT, "TRANSMIT 'text'\nTRANSMIT word",
     "Sends the text to the host at once ($n and the caret notation expanded: ^M is a carriage "
     "return). The text is quoted, or one word without quotes (TRANSMIT SHOWTIME^M); a blank "
     "ends an unquoted word, so a text with blanks is quoted. Nothing may follow the text: "
     "write 'LISTF^M', not 'LISTF'^M.",
     "1 Transmit Error. ... (the link is down); 161 Error -- Bad Syntax. (no text, an unclosed "
     "quote, extra words)",
     "TRANSMIT 'HELLO MGR.SYS^M'"},
    {"WAIT", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_WAIT,
     "WAIT h:m:s [FOR 'text']\nWAIT UNTIL hh:mm:ss",
     "Pauses for the duration (h:m:s, m:s or s, at most a week), or until a time of day (a time "
     "already past today means tomorrow). With FOR it waits up to the duration for the text from "
     "the host ($n and carets expanded) and consumes the output up to its end.",
     "3 Error -- Timeout While Waiting For Expected Or Specified Data. (FOR: the text did not "
     "come); 161 Error -- Bad Syntax. (no duration, a bad duration or time)",
     "WAIT 0:10 FOR 'LOGON:'"},
    {"WTRANSMIT", "", TVL_RUNS_EMULATOR, true, TVL_CLASS_WTRANSMIT, "WTRANSMIT h:m:s 'text'\nWTRANSMIT h:m:s word",
     "Waits up to the time-out for the host's prompt character (DC1), consuming the host's "
     "output up to it, then sends the text ($n and the caret notation expanded). The text is "
     "quoted, or one word without quotes, as for TRANSMIT.",
     "1 the link is down; 3 Error -- Timeout While Waiting For Expected Or Specified Data. "
     "(nothing sent); 161 Error -- Bad Syntax. (no time-out, no text, an unclosed quote)",
     "WTRANSMIT 30 'LISTF^M'"},
    {"ACCEPT", "", TVL_RUNS_QUEUE, true, TVL_CLASS_ACCEPT, "ACCEPT Vn ['prompt']",
     "Reads a line typed by the person at the terminal into Vn: tvldebug shows the emulator's "
     "screen, the prompt ($n expanded) appears on its bottom row, and Enter ends the line (at "
     "most 255 characters). Needs a person at the terminal.",
     "3 Error -- Timeout While Waiting For Expected Or Specified Data. (no screen within 30 "
     "seconds); 17 Error -- User Requested Termination Of Command (Esc, Ctrl-C, the hot key); "
     "161 Error -- Bad Syntax.; 162 Error Detected While Executing Command.; without a person "
     "(--batch, --dap): \"ACCEPT Needs A Person At The Terminal -- Not Possible Without A "
     "Screen!\"",
     "ACCEPT V5 'Your name: '"},
    // Background and file-transfer commands, through the emulator's queue.
    TVL_QUEUED_ONLY("BACKUP"),
    TVL_RECEIVE("FGET"),
    TVL_QUEUED_ONLY("FDIR"),
    TVL_QUEUED_ONLY("FINISH"),
    TVL_QUEUED_ONLY("FLS"),
    TVL_QUEUED_ONLY("FMGET"),
    TVL_QUEUED_ONLY("FMPUT"),
    TVL_SEND("FPUT"),
    TVL_RECEIVE("FRECEIVE"),
    TVL_SEND("FSEND"),
    TVL_QUEUED_ONLY("HOLD"),
    TVL_RECEIVE("IRECEIVE"),
    TVL_SEND("ISEND"),
    TVL_QUEUED_ONLY("KGET"),
    TVL_QUEUED_ONLY("KBYE"),
    TVL_QUEUED_ONLY("KFINISH"),
    TVL_RECEIVE("KRECEIVE"),
    TVL_RECEIVE("KR"),
    TVL_SEND("KSEND"),
    TVL_SEND("KS"),
    {"RECEIVE", "", TVL_RUNS_QUEUE, true, TVL_CLASS_QUEUED,
     "RECEIVE hostfile [TO] localfile [ASCII | BINARY] [REPLACE]", tvl_text::RECEIVE,
     tvl_text::RECEIVE_ERRORS, "RECEIVE REPORT TO C:\\DATA\\REPORT.TXT REPLACE"},
    TVL_RECEIVE("R"),
    TVL_QUEUED_ONLY("RESTORE"),
    TVL_SEND("S"),
    {"SEND", "", TVL_RUNS_QUEUE, true, TVL_CLASS_QUEUED, "SEND localfile [TO] hostfile [ASCII | BINARY]",
     tvl_text::SEND, tvl_text::SEND_ERRORS, "SEND C:\\DATA\\REPORT.TXT TO REPORT"},
    TVL_QUEUED_ONLY("SERVER"),
    TVL_RECEIVE("XRECEIVE"),
    TVL_RECEIVE("XR"),
    TVL_SEND("XSEND"),
    TVL_SEND("XS"),
    // Drive changes: passed on, then followed by tvldebug.
    {"A:", "", TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, "A:", tvl_text::DRIVE, tvl_text::DRIVE_ERRORS, "A:"},
    TVL_DRIVE("B:", "A:"), TVL_DRIVE("C:", "A:"), TVL_DRIVE("D:", "A:"), TVL_DRIVE("E:", "A:"),
    TVL_DRIVE("F:", "A:"), TVL_DRIVE("G:", "A:"), TVL_DRIVE("H:", "A:"), TVL_DRIVE("I:", "A:"),
    TVL_DRIVE("J:", "A:"), TVL_DRIVE("K:", "A:"), TVL_DRIVE("L:", "A:"), TVL_DRIVE("M:", "A:"),
    TVL_DRIVE("N:", "A:"), TVL_DRIVE("O:", "A:"), TVL_DRIVE("P:", "A:"), TVL_DRIVE("Q:", "A:"),
    TVL_DRIVE("R:", "A:"), TVL_DRIVE("S:", "A:"), TVL_DRIVE("T:", "A:"), TVL_DRIVE("U:", "A:"),
    TVL_DRIVE("V:", "A:"), TVL_DRIVE("W:", "A:"), TVL_DRIVE("X:", "A:"), TVL_DRIVE("Y:", "A:"),
    TVL_DRIVE("Z:", "A:"),
    // Carried out by tvldebug (some after the emulator's answer).
    {"CHDIR", "", TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, "CHDIR path", tvl_text::CHDIR,
     tvl_text::CHDIR_ERRORS, "CHDIR C:\\DATA"},
    {"CD", "CHDIR", TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, "CD path", tvl_text::CHDIR,
     tvl_text::CHDIR_ERRORS, "CD $1"},
    {"CONTINUE", "", TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, "CONTINUE",
     "Passes over the next line's error: when the emulator accepts the CONTINUE line, the error "
     "of the next line that runs (in a nested script too) is neither shown nor stops a run, and "
     "ERROR-CODE still holds it. A RETURN as that next line is passed over as well.",
     "none of its own", "CONTINUE\nRECEIVE OLD.LOG TO OLD.LOG\nIF ERROR-CODE <> 0"},
    {"FOR", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "FOR Vn IN pattern command",
     "Runs the command once for every regular file that matches the pattern (? and * in the "
     "name, files sorted by name), with Vn holding the pattern's drive and directory followed by "
     "the file's name. The line is substituted once, before the loop: write $$n for a reference "
     "that the command is to see with each pass's value. A failing pass ends the loop with its "
     "error.",
     "\"Bad Variable %s In For Command!\"; \"Error Converting Variable %s - Shouldn't Happen!\"; "
     "\"Incomplete For Command -- Expected FOR Variable IN Pattern Command!\"; \"For Command "
     "Without A Command To Execute!\"; no file: \"No Files Found Matching Specified Pattern - FOR "
     "Ignored\" (not a failure)",
     "FOR V1 IN C:\\DATA\\*.TXT DISPLAY '$$1'"},
    {"ON", "", TVL_RUNS_BOTH, true, TVL_CLASS_DEBUGGER, "ON event command",
     "Stores a command that the emulator runs when it ends (on SIGTERM or SIGINT), whatever the "
     "event word; at most 32, run in the order stored. tvldebug passes the line on and then "
     "says \"This Command Will Be Executed When You Terminate Talvane\".",
     "161 Error -- Bad Syntax. (no command); 162 Error Detected While Executing Command. (32 "
     "already stored)",
     "ON EXIT DISPLAY 'talvane ends'"},
    {"GOSUB", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "GOSUB label [parameters]",
     "Runs the script's own lines from the label on, in a window of their own, until a RETURN "
     "(or the script's end); then the line after the GOSUB runs. With parameters V0 gets the "
     "whole parameter text (with the blanks before it), V1, V2, ... its words, split at blanks "
     "whatever the quotes (a quote stays part of its word), and the variable after the last one "
     "the empty text; without parameters the variables stay as they are. Labels are compared "
     "on their first 16 characters, letter case ignored.",
     "\"Gosub Without A Target Label!\"; \"Gosub Target Label %s Not Found!\"; \"Gosub Cannot "
     "Reopen Script %s!\"; \"Too Many Nested Levels Deep -- Any Key Aborts Debug Session!\" "
     "(ends the session)",
     "GOSUB SHOW one two"},
    {"STOP", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "STOP",
     "Ends the debugging session at any level.",
     "Ends with \"End Of Debug Session -- Any Key Returns To DOS\"", "STOP"},
    {"RETURN", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "RETURN",
     "Ends the current level (a GOSUB, CALL, INVOKE or implicit invocation): the line after the "
     "one that entered it runs next. In the main script it ends the session. Passing a script's "
     "last line does the same.",
     "In the main script ends with \"End Of Debug Session -- Any Key Returns To DOS\"", "RETURN"},
    {"SHELL", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "SHELL [command]",
     "Runs the command ($n substituted) through the command interpreter (COMSPEC, else SHELL, "
     "else /bin/sh) with the terminal given to it, after the notice \"Shell Command Emulated! "
     "TVLDEBUG Results May Not Match Actual Production!\". SHELL alone starts an interactive "
     "interpreter, which needs a person at the terminal.",
     "\"Attempt To Run Shelled Command Failed!\" (the interpreter cannot be started, or the "
     "command ends with a nonzero status or by a signal); SHELL alone without a person: \"SHELL "
     "Without A Command Needs A Person At The Terminal -- Not Possible Without A Screen!\"",
     "SHELL ls -l /tmp"},
    {"FOREGROUND", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "FOREGROUND",
     "Shows the emulator's terminal screen to the person at the terminal until they press the "
     "hot key, then comes back to the script. Needs a person at the terminal.",
     "without a person (--batch, --dap): \"FOREGROUND Needs A Person At The Terminal -- Not "
     "Possible Without A Screen!\"",
     "FOREGROUND"},
    {"EXIT", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "EXIT", tvl_text::EXIT,
     tvl_text::EXIT_ERRORS, "EXIT"},
    {"STEXIT", "EXIT", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "STEXIT", tvl_text::EXIT,
     tvl_text::EXIT_ERRORS, "STEXIT"},
    {"HARDEXIT", "EXIT", TVL_RUNS_DEBUGGER, false, TVL_CLASS_DEBUGGER, "HARDEXIT", tvl_text::EXIT,
     tvl_text::EXIT_ERRORS, "HARDEXIT"},
    // Block conditionals.
    {"ELSE", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_ELSE, "ELSE",
     "Begins the false branch of the IF block it belongs to. Reached by running on from the true "
     "branch (after a GOTO into it, say), it skips to the next ENDIF.",
     "none", "ELSE"},
    {"ENDIF", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_ENDIF, "ENDIF",
     "Ends an IF block. Every IF needs one; tvldebug warns when a script's IF and ENDIF lines "
     "are not as many.",
     "none", "ENDIF"},
    {"IF", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_IF, "IF expression",
     "Runs the lines up to the matching ELSE or ENDIF when the expression (that of LET) is true, "
     "else the lines after the ELSE, if any, up to the ENDIF. Blocks nest. The emulator "
     "evaluates the expression as LET V1 = (expression); V1 is given back its value afterwards. "
     "A value is true unless it is 0 or empty; a GOTO or CHAIN inside a branch leaves the "
     "block.",
     "161 Error -- Bad Syntax. or 162 Error Detected While Executing Command. (the expression, "
     "as for LET; the IF line stays the next line); \"Bad If Expression Evaluation = %s - "
     "Shouldn't Happen!\"",
     "IF V1 = 'YES'\n  DISPLAY 'yes'\nELSE\n  DISPLAY 'no'\nENDIF"},
    // Entering other scripts, and jumps.
    {"CALL", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_CALL, "CALL script [parameters]",
     "Runs another script in a window of its own over the current one, with parameters: V0 gets "
     "the whole parameter text (with the blanks before it), V1, V2, ... its words, split at "
     "blanks whatever the quotes (CALL GREET 'a b' gives V1 'a and V2 b'), and the variable "
     "after the last one the empty text (V0 and V1 are empty without parameters). A "
     "line whose first word is no keyword does the same (an implicit invocation). The script is "
     "looked for as written, then in the directory tvldebug started in and in tvldebug's own "
     "directory. When it ends (RETURN or its last line) the line after the CALL runs.",
     "\"No Filename To Invoke Given!\"; \"Invoke File Not Found!\"; \"Error Setting Variable "
     "Value\" (a parameter beyond the variables; the call goes on); \"Too Many Nested Levels "
     "Deep -- Any Key Aborts Debug Session!\" (ends the session); an implicit invocation of a "
     "script that does not exist: \"Bad Command %s Found! -- Debug Session Terminated!\" (ends "
     "the session)",
     "CALL GREET world 42"},
    {"INVOKE", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_INVOKE, "INVOKE script", tvl_text::INVOKE,
     tvl_text::INVOKE_ERRORS, "INVOKE SETUP"},
    {"X", "INVOKE", TVL_RUNS_DEBUGGER, false, TVL_CLASS_INVOKE, "X script", tvl_text::INVOKE,
     tvl_text::INVOKE_ERRORS, "X SETUP"},
    {"C", "CHAIN", TVL_RUNS_DEBUGGER, false, TVL_CLASS_CHAIN, "C script", tvl_text::CHAIN,
     tvl_text::CHAIN_ERRORS, "C NEXTSTEP"},
    {"CHAIN", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_CHAIN, "CHAIN script", tvl_text::CHAIN,
     tvl_text::CHAIN_ERRORS, "CHAIN NEXTSTEP"},
    {"GOTO", "", TVL_RUNS_DEBUGGER, false, TVL_CLASS_GOTO, "GOTO label",
     "Jumps to the label: the first executable line after the line :label runs next. Labels are "
     "compared on their first 16 characters, letter case ignored; the first of two equal labels "
     "counts. Only the current script's labels are found.",
     "\"Goto Without A Target Label!\"; \"Goto Target Label %s Not Found!\" (the line after the "
     "GOTO runs next)",
     "GOTO LOOP"},
};

#undef TVL_SENT
#undef TVL_SENT_ALIAS
#undef TVL_QUEUED_ONLY
#undef TVL_SEND
#undef TVL_RECEIVE
#undef TVL_DRIVE

// Taken from the array itself, so a new row needs no number changed. It bounds the loops of
// rows_sound and sets the size of tvl_quick::QUICK_OF, which has one matcher for each row at the
// same index; a count kept by hand could leave the last rows unchecked or without a matcher.
inline constexpr size_t TVL_WORD_COUNT = sizeof TVL_WORDS / sizeof TVL_WORDS[0];

// What a line does besides its own answer, by the word's family (the row of an alias names
// its word's): it may change variables (a data breakpoint reads them after such a line), or
// it acts on this machine itself -- a program run, the current directory or drive, a local
// file written, renamed or erased -- so that running it again does it again, which a replay
// of the host does not undo. A line whose first word is no keyword is an implicit CALL: its
// parameters set variables.
enum TvlEffect : uint8_t {
    // The values are single bits, so one family can have both effects: their union, 3, fits the
    // uint8_t that tvl_line_effects returns. This bit is also the answer for a first word that has
    // no row in the table. Blank, comment and label lines are sorted out before that look-up and
    // give 0.
    TVL_SETS_VARIABLES = 1,
    // Judged by the command, not by whether it succeeds or by who runs it: CHDIR is carried out by
    // the emulator and then by tvldebug, SHELL by tvldebug alone, and both have this bit. A
    // further effect would take the next free bit, 4.
    TVL_ACTS_ON_MACHINE = 2,
};
struct TvlWordEffect {
    // The upper-case keyword of a row whose alias_of is empty. It is compared exactly with
    // tvl_family of the row found, so letter case in the script no longer matters at this point,
    // but it does matter here. "ERASE" covers DEL as well; an entry "DEL" could never match, and
    // effects_sound would refuse it.
    std::string_view family;
    // One or more TvlEffect bits. A family without effects is simply left out of the table, since
    // tvl_line_effects returns 0 when its search finds no entry.
    uint8_t effects;
};
// The search stops at the first entry of a family, so a family with both effects needs one entry
// with the bits joined by |; a second entry for it would never be reached. For the line "kr REPORT
// TO X", the row KR is found, its family is RECEIVE, and the result is 2. "DISPLAY X" has a row
// but no entry and gives 0. READ, COPY, WRITE and others are listed although the bundled emulator
// answers 160 to them, because tvldebug passes them on and another emulator may carry them out.
inline constexpr TvlWordEffect TVL_EFFECTS[] = {
    {"LET", TVL_SETS_VARIABLES},      {"READHOST", TVL_SETS_VARIABLES}, {"ACCEPT", TVL_SETS_VARIABLES},
    {"FOR", TVL_SETS_VARIABLES},      {"GOSUB", TVL_SETS_VARIABLES},    {"CALL", TVL_SETS_VARIABLES},
    {"READ", TVL_SETS_VARIABLES},     {"V", TVL_SETS_VARIABLES},        {"RECALL", TVL_SETS_VARIABLES},
    {"SHELL", TVL_ACTS_ON_MACHINE},   {"CHDIR", TVL_ACTS_ON_MACHINE},   {"A:", TVL_ACTS_ON_MACHINE},
    {"RECEIVE", TVL_ACTS_ON_MACHINE}, {"ERASE", TVL_ACTS_ON_MACHINE},   {"RENAME", TVL_ACTS_ON_MACHINE},
    {"COPY", TVL_ACTS_ON_MACHINE},    {"WRITE", TVL_ACTS_ON_MACHINE},   {"SAVE", TVL_ACTS_ON_MACHINE},
    {"MSAVE", TVL_ACTS_ON_MACHINE},   {"STSAVE", TVL_ACTS_ON_MACHINE},  {"LOG", TVL_ACTS_ON_MACHINE},
};
