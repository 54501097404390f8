// varuno-virtual-modem: a GSM modem in text or PDU mode on a pseudo-terminal, for tests and
// for running the program without hardware. See usage() or --help.

#include "Pdu.h"

#include <QDateTime>
#include <QTimeZone>
#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Printed as it stands by --help. In a raw string the \r and \n of the text stay two visible
// characters. The names of options and fault kinds are matched by hand in applyOption, parseFault
// and planFor, so a new one has to be added there as well as here.
const char *const kUsage = R"(Usage: varuno-virtual-modem --link PATH [options]

Opens a pseudo-terminal that answers like a GSM modem in text mode (AT+CMGF=1) or in PDU
mode (AT+CMGF=0) and makes PATH a symbolic link to it. The link appears only once the modem is ready to answer, so a
caller can wait for it; the line "ready PATH -> /dev/pts/N" is printed at the same time.
SIGTERM or SIGINT removes the link and ends the program.

An SMS that arrives is stored in the SIM (AT+CMGR, AT+CMGL, AT+CMGD in either mode) and
announced as AT+CNMI asks: +CMTI: "SM",INDEX (mt 1) or the message itself as +CMT: (mt 2,
not stored); with mt 0 it is only stored. A number given to AT+CMGS with 10 or 11 digits
answers from +55 and those digits.

Options:
  --link PATH            where to put the link to the pseudo-terminal (required)
  --personality NAME     generic (default), zte (answers AT+ZOPRT=5) or daruma
                         (two SIM trays: ATL1/ATL2, registration seen in AT+CIND?)
  --record FILE          append every SMS sent: "REF<TAB>NUMBER<TAB>HEX-OF-TEXT-BYTES";
                         in PDU mode one line per part, "REF<TAB>NUMBER<TAB>HEX-OF-UTF-8-TEXT
                         <TAB>CODING<TAB>PART/PARTS<TAB>CONCATENATION-REF" (CODING gsm7, ucs2
                         or 8bit; PART/PARTS 1/1 and reference -1 for a single SMS; NUMBER
                         with "+" when international)
  --log FILE             append every command line received (an SMS text as "SMS <hex>",
                         a PDU as "PDU <hex>" followed by "SUBMIT REF NUMBER CODING
                         PART/PARTS ref CONCATENATION-REF: TEXT" and, once every part of
                         a message came, "MESSAGE NUMBER CODING PARTS parts REFS: TEXT",
                         REFS the parts' references joined by commas, CR and LF of the
                         text written as \r and \n)
  --messages FILE        stored messages for AT+CMGL, lines "STATUS|NUMBER|TEXT" with
                         STATUS "REC READ" or "REC UNREAD" (default: three samples)
  --reply TEXT           answer every SMS sent with an SMS "TEXT" from its recipient
                         (a text of more than one SMS arrives in parts)
  --reply-delay MS       how long after the sending the answer arrives (default 1000)
  --incoming FILE        a control file: every line appended to it while the modem runs,
                         "NUMBER|TEXT" ("\n" in TEXT a line break), arrives as an SMS from
                         NUMBER; the lines already there at start are taken too
  --no-echo              start with echo off (ATE0); the default is on, as on real
                         modems (ATE0 and ATE1 switch it at any time)
  --echo                 start with echo on (the default)
  --echo-bare            echo a command without its CR
  --echo-pause MS        pause between the echo (of a command or of an SMS text) and
                         the answer (default 0)
  --first-reference N    message reference of the first SMS (default 1)
  --cind-ready-after N   after a tray switch the third AT+CIND? value becomes 1 at the
                         N-th query (default 1; 0 = never)
  --chunk-pause MS       pause between the chunks of split and unsolicited output
                         (default 200)
  --report-delay MS      status reports: once AT+CSMP has set the report bit (32) of the
                         first octet (in PDU mode: the PDU's TP-SRR) and AT+CNMI routes
                         reports (ds=1), every SMS sent is followed after MS ms (default
                         1000) by "+CDS: ..." between exchanges (in PDU mode "+CDS: LENGTH"
                         and the report's PDU on the next line), delivered (st 0) unless
                         the number fails
  --report-fail NUMBERS  numbers (comma-separated, as given to AT+CMGS; in PDU mode the
                         digits of the PDU's number) whose reports say the network gave
                         the SMS up (st 65); NUMBER/N fails only part N of a concatenated
                         message to it
  --fault FAULT          a fault, repeatable; FAULT is KIND[@N]:PREFIX[:ARG]
  --config FILE          more options, one per line as "name value" or "name=value"
                         without the leading dashes; '#' starts a comment
  --help                 this text

Faults apply to the command lines that begin with PREFIX (case ignored); the prefix
SMS stands for the text of a message or its PDU (ended by Ctrl-Z). With @N only the N-th matching
command is affected. KIND is one of:
  silent            no answer at all
  error             "ERROR"
  cms-error         "+CMS ERROR: ARG" (default 500)
  cme-error         "+CME ERROR: ARG" (default 100)
  split             the answer in chunks of ARG bytes (default 1), --chunk-pause apart
  unsolicited       the line ARG (default RING) before the answer
  unsolicited-after the line ARG (default RING) after the answer, between exchanges
  unsolicited-stream  no answer: the line ARG (default RING) again and again,
                    --chunk-pause apart, until the next bytes arrive
  delay             wait ARG ms before answering
  reply             ARG in place of the information text (\n starts a new line);
                    the final OK follows
While an SMS text is typed, each CR in it gets a new "> " prompt; ESC cancels the text
(between commands it drops the line typed so far). In PDU mode AT+CMGS=LENGTH takes the
PDU in hex with the service centre field first; a PDU that is not an SMS-SUBMIT of LENGTH
octets after that field gets "+CMS ERROR: 304".
Examples:
  --fault error@2:AT+CMGS=     --fault "reply:AT+CREG?:+CREG: 0,5"     --fault split:AT:1
  --fault "unsolicited@1:AT+CMGS=:NO CARRIER"   (a call to the SIM before the prompt)
  --fault split:AT+CMGL:16 --chunk-pause 50     (a listing in slow chunks)
)";

// Set by the signal handler and tested by the loop in main before each poll, so the cleanup after
// the loop still runs.
std::atomic<bool> g_stop{false};

// Sets the flag and leaves the removal of the link to main, because strings, streams and most
// library calls must not be used inside a signal handler.
void onSignal(int)
{
    g_stop = true;
}

// The cast to unsigned char matters: toupper is undefined for a negative char, which a byte above
// 127 can be. The result has the length of the input, so handleLine may use an offset found in the
// upper-case copy on the original command.
std::string upper(std::string s)
{
    for (char &c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Searching backwards from position 0 can match only at the very start, so this is a prefix test
// that does not scan the rest of the text.
bool startsWithNoCase(const std::string &text, const std::string &prefix)
{
    return upper(text).rfind(upper(prefix), 0) == 0;
}

// The loop variable is unsigned so that c >> 4 stays within 0 to 15 for bytes above 127 as well.
// The byte 0x1a gives "1a".
std::string hex(const std::string &bytes)
{
    static const char *digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The program has one thread, so while this waits no input is read and no report goes out. Zero or
// a negative value returns at once.
void sleepMs(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// One --fault rule. Everything but `seen` is fixed at start; `seen` counts the matching commands
// over the whole run and is what makes @N work.
struct Fault
{
    std::string kind;
    int occurrence = 0; // 0 = every time
    std::string prefix;
    std::string arg;
    int seen = 0;
};

// One occupied slot, holding a single part of a message. Both forms are made when the message is
// stored, so AT+CMGF may change between the arrival and the reading.
struct Stored
{
    int index = 0; // the SIM slot (AT+CMGR=INDEX)
    std::string status;
    std::string number;
    std::string text; // this part's text, as the text mode shows it (Latin-1 bytes)
    QDateTime time;   // the service centre's time stamp
    std::string pdu;  // its SMS-DELIVER, as the PDU mode shows it
    int pduLength = 0;
};

struct Options
{
    std::string link;
    std::string personality = "generic";
    std::string record;
    std::string log;
    std::string messages;
    bool echo = true;
    bool echoBare = false;
    int echoPause = 0;
    int firstReference = 1;
    int cindReadyAfter = 1;
    int chunkPause = 200;
    int reportDelay = 1000;
    std::vector<std::string> reportFail;
    std::vector<Fault> faults;
    std::string reply;
    int replyDelay = 1000;
    std::string incoming;
};

// Ends the process with status 2 without unwinding main. It is called only before the link is in
// place, so no link is left behind by it.
[[noreturn]] void fail(const std::string &message)
{
    std::fprintf(stderr, "varuno-virtual-modem: %s\n", message.c_str());
    std::exit(2);
}

// The whole value has to be a decimal number: "12ms" and an empty value end the program, while
// "010" is 10. Negative numbers pass, and the options that can't use them clamp the result
// themselves.
int toInt(const std::string &name, const std::string &value)
{
    char *end = nullptr;
    const long n = std::strtol(value.c_str(), &end, 10);
    if (value.empty() || *end != '\0')
        fail("invalid number for " + name + ": " + value);
    return static_cast<int>(n);
}

// Splits KIND[@N]:PREFIX[:ARG]. The first colon ends the kind, the second ends the prefix, and the
// rest is the argument, further colons included: "reply:AT+CREG?:+CREG: 0,5" gives the prefix
// "AT+CREG?" and the argument "+CREG: 0,5". A prefix therefore can't contain a colon itself.
Fault parseFault(const std::string &texto)
{
    Fault f;
    const auto c1 = texto.find(':');
    if (c1 == std::string::npos)
        fail("fault without a command prefix: " + texto);
    std::string kind = texto.substr(0, c1);
    const auto at = kind.find('@');
    if (at != std::string::npos) {
        f.occurrence = toInt("fault occurrence", kind.substr(at + 1));
        kind = kind.substr(0, at);
    }
    const auto c2 = texto.find(':', c1 + 1);
    f.prefix = texto.substr(c1 + 1, c2 == std::string::npos ? std::string::npos : c2 - c1 - 1);
    if (c2 != std::string::npos)
        f.arg = texto.substr(c2 + 1);
    // Has to agree with the branches in planFor: a kind listed here without a branch there would
    // be accepted and then do nothing.
    static const std::vector<std::string> kinds = {
        "silent", "error",       "cms-error",         "cme-error",
        "split",  "unsolicited", "unsolicited-after", "unsolicited-stream",
        "delay",  "reply"};
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        fail("unknown fault kind: " + kind);
    if (f.prefix.empty())
        fail("fault without a command prefix: " + texto);
    f.kind = kind;
    return f;
}

// Declared ahead because the two functions call each other: a config file may hold a "config" line
// that reads another file.
void applyOption(Options &o, const std::string &name, const std::string &value, bool hasValue);

// The options take effect at the point where --config is met, so a later command-line option
// replaces a value set here, while faults and failing numbers add up.
void readConfig(Options &o, const std::string &path)
{
    std::ifstream in(path);
    if (!in)
        fail("cannot read config file " + path);
    std::string line;
    while (std::getline(in, line)) {
        const auto first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos || line[first] == '#')
            continue;
        line = line.substr(first);
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // The name ends at the first "=", space or tab, and any more of these before the value are
        // dropped: "reply-delay = 500" gives "reply-delay" and "500". Spaces inside the value
        // stay, so a reply text needs no quotes. A '#' counts as a comment only at the start of a
        // line.
        const auto sep = line.find_first_of("= \t");
        std::string name = line.substr(0, sep);
        std::string value;
        if (sep != std::string::npos) {
            value = line.substr(sep + 1);
            const auto v = value.find_first_not_of("= \t");
            value = v == std::string::npos ? std::string() : value.substr(v);
        }
        // An empty value counts as missing. That is right for a bare "echo", which means on, and
        // makes "record=" end with an error.
        applyOption(o, name, value, sep != std::string::npos && !value.empty());
    }
}

// Shared by the command line and the config files. A repeated option replaces the earlier value,
// except "fault" and "report-fail", which append. The switches echo and echo-bare are on without a
// value or with yes, 1 or on, and off with any other value.
void applyOption(Options &o, const std::string &name, const std::string &value, bool hasValue)
{
    // Called by the options that can't work without a value; it ends the program, so the lines
    // after it may use `value` freely.
    const auto need = [&]() {
        if (!hasValue)
            fail("missing value for " + name);
    };
    if (name == "link") {
        need();
        o.link = value;
    } else if (name == "personality") {
        need();
        if (value != "generic" && value != "zte" && value != "daruma")
            fail("unknown personality: " + value);
        o.personality = value;
    } else if (name == "record") {
        need();
        o.record = value;
    } else if (name == "log") {
        need();
        o.log = value;
    } else if (name == "messages") {
        need();
        o.messages = value;
    } else if (name == "echo")
        o.echo = !hasValue || value == "yes" || value == "1" || value == "on";
    else if (name == "no-echo")
        o.echo = false;
    else if (name == "echo-bare")
        o.echoBare = !hasValue || value == "yes" || value == "1" || value == "on";
    else if (name == "echo-pause") {
        need();
        o.echoPause = toInt(name, value);
    } else if (name == "first-reference") {
        need();
        o.firstReference = toInt(name, value);
    } else if (name == "cind-ready-after") {
        need();
        o.cindReadyAfter = toInt(name, value);
    } else if (name == "chunk-pause") {
        need();
        o.chunkPause = toInt(name, value);
    } else if (name == "report-delay") {
        need();
        o.reportDelay = std::max(0, toInt(name, value));
    } else if (name == "report-fail") {
        need();
        // Empty entries are skipped, so "A,,B" gives two numbers. A "/N" suffix stays in the entry
        // and is taken apart in reportFails.
        std::stringstream lista(value);
        for (std::string n; std::getline(lista, n, ',');)
            if (!n.empty())
                o.reportFail.push_back(n);
    } else if (name == "reply") {
        need();
        o.reply = value;
    } else if (name == "reply-delay") {
        need();
        o.replyDelay = std::max(0, toInt(name, value));
    } else if (name == "incoming") {
        need();
        o.incoming = value;
    } else if (name == "fault") {
        need();
        o.faults.push_back(parseFault(value));
    } else if (name == "config") {
        need();
        readConfig(o, value);
    } else
        fail("unknown option: " + name);
}

Options parseArgs(int argc, char **argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            std::exit(0);
        }
        if (a.rfind("--", 0) != 0)
            fail("unexpected argument: " + a + " (see --help)");
        a = a.substr(2);
        std::string value;
        bool hasValue = false;
        // Only the first "=" separates name and value, so the value may contain more of them, as
        // in --fault=error:AT+CMGS=.
        if (const auto eq = a.find('='); eq != std::string::npos) {
            value = a.substr(eq + 1);
            a = a.substr(0, eq);
            hasValue = true;
        } else if (a != "echo" && a != "no-echo" && a != "echo-bare" && i + 1 < argc) {
            // The next argument is the value whatever it looks like, so a reply text may begin
            // with dashes. The three echo switches don't take it; a value for them needs the form
            // --echo=no.
            value = argv[++i];
            hasValue = true;
        }
        applyOption(o, a, value, hasValue);
    }
    if (o.link.empty())
        fail("--link PATH is required (see --help)");
    return o;
}

// The modem's state machine, driven by the loop in main on a single thread, hence without locks.
// feed() collects bytes into `line` and passes a complete command to handleLine(); AT+CMGS then
// turns textMode on, and the bytes go to `text` until Ctrl-Z hands it to finishSms() or
// finishPdu(). What the modem says unasked waits in `reports` until deliverReports() finds no
// command or text half typed. An SMS that arrives, from `answers` or the control file, passes
// through arrive() into `stored` or straight into `reports`.
class Modem
{
public:
    // The options are moved into `o`, so the other initializers read from there and not from the
    // emptied parameter. The descriptor is borrowed: main opens and closes it. loadMessages() may
    // end the program if the messages file can't be read.
    Modem(Options options, int master)
        : o(std::move(options)), fd(master), echo(o.echo), nextReference(o.firstReference)
    {
        loadMessages();
    }

    // Poll interval of the main loop: short while a stream of reports is being played, or
    // until the next status report is due.
    int pollTimeout() const
    {
        // With a stream fault active the poll timeout is what paces the repeated lines, one per
        // quiet interval. Otherwise 200 ms is the longest the control file goes unchecked while
        // the line is quiet. The minimum of 1 keeps poll from returning at once and spinning.
        int limit = stream.empty() ? 200 : std::max(1, o.chunkPause);
        for (const Report &r : reports) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  r.due - std::chrono::steady_clock::now())
                                  .count();
            // Something already due leaves zero or a negative time. It becomes 1 ms, because a
            // negative timeout would make poll wait without limit.
            limit = std::min<int>(limit, static_cast<int>(std::max<long long>(1, left)));
        }
        for (const Answer &a : answers) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  a.due - std::chrono::steady_clock::now())
                                  .count();
            limit = std::min<int>(limit, static_cast<int>(std::max<long long>(1, left)));
        }
        return limit;
    }

    // Called when the poll interval passed without input.
    void idle()
    {
        // The stream was started by answer() and ends when feed() clears it, so a host that stays
        // silent gets the line once per interval.
        if (!stream.empty())
            writeAll("\r\n" + stream + "\r\n");
    }

    // Writes the status reports that are due, between exchanges (never inside a text).
    void deliverReports()
    {
        // What is due simply stays queued until the command's CR, or the Ctrl-Z or ESC of the
        // text, has come. Without this a report could land in the middle of the echo of a
        // half-typed command.
        if (textMode || !line.empty())
            return;
        const auto now = std::chrono::steady_clock::now();
        // Goes through the queue in the order of entry, not by due time, and writes everything due
        // in this one pass. erase() returns the next element, so the iterator is advanced by hand
        // only for entries that stay.
        for (auto it = reports.begin(); it != reports.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            writeAll("\r\n" + it->line + "\r\n");
            logLine("REPORT " + (it->logged.empty() ? it->line : it->logged));
            it = reports.erase(it);
        }
    }

    // The SMS that arrive: the answers that are due and the lines added to the control file.
    void receive()
    {
        const auto now = std::chrono::steady_clock::now();
        for (auto it = answers.begin(); it != answers.end();) {
            if (it->due > now) {
                ++it;
                continue;
            }
            // Copied because the erase on the next line destroys the element that arrive() still
            // needs.
            const Answer a = *it;
            it = answers.erase(it);
            arrive(a.number, a.text);
        }
        readIncoming();
    }

    // Takes bytes however the reads happen to cut them: a command or text may come over several
    // calls, since `line`, `text`, textMode and lastWasCr live on in the object. One call may also
    // hold several commands, each handled before the next byte is looked at.
    void feed(const char *data, ssize_t n)
    {
        // Any input ends a stream fault, even a single byte that does not complete a command.
        stream.clear();
        for (ssize_t i = 0; i < n; ++i) {
            const char c = data[i];
            // The LF of the CR LF that ended AT+CMGS belongs to the command, not the text.
            const bool afterCr = lastWasCr;
            // Updated for each byte in either state, and kept as a member so that a CR LF cut
            // between two reads is still recognized. For "AT+CMGS=...\r\n" the CR already opened
            // the text, so the LF is dropped while `text` is empty; a later LF is part of the
            // message.
            lastWasCr = c == '\r';
            if (textMode && afterCr && c == '\n' && text.empty())
                continue;
            if (textMode) {
                if (c == 0x1a) {
                    // The Ctrl-Z itself is neither stored nor echoed. pduEntry was set by the
                    // AT+CMGS that opened this text, and it decides how the text is read.
                    textMode = false;
                    if (pduEntry)
                        finishPdu();
                    else
                        finishSms();
                } else if (c == 0x1b) {
                    // Cancelled: nothing is sent and nothing is answered.
                    textMode = false;
                    logLine("ESC");
                    text.clear();
                } else {
                    text += c;
                    // With echo on, the CR has already gone back here, which is why the prompt
                    // below starts with just an LF; with echo off it has to bring the whole CR LF.
                    if (echo)
                        writeAll(std::string(1, c));
                    // A CR inside the text starts a new line of it, with a new prompt.
                    if (c == '\r')
                        writeAll(echo ? "\n> " : "\r\n> ");
                }
                continue;
            }
            if (c == 0x1b) {
                // Outside a text ESC cancels nothing; it only drops what was typed.
                logLine("ESC");
                line.clear();
                continue;
            }
            if (c == '\r') {
                // The line is cleared after the command has been handled, even when a fault kept
                // it unanswered. An LF outside a text is ignored, so hosts may end commands with
                // CR or CR LF.
                handleLine(line);
                line.clear();
            } else if (c != '\n') {
                line += c;
            }
        }
    }

private:
    // An SMS on its way to the modem, queued by scheduleAnswer(). The text stays whole here and is
    // divided into parts in arrive().
    struct Answer
    {
        std::chrono::steady_clock::time_point due;
        std::string number;
        QString text;
    };

    // Characters outside Latin-1 don't survive this conversion, so it serves just the text-mode
    // form of a message.
    static std::string latin1(const QString &text) { return text.toLatin1().toStdString(); }

    // The text mode's time stamp: "yy/MM/dd,hh:mm:ss" and the offset in quarters of an hour.
    static std::string textStamp(const QDateTime &t)
    {
        // The sign is printed apart from the absolute value so that two digits always follow it.
        // UTC-3 is -10800 seconds, -12 quarters, shown as "-12"; UTC+5:30 gives "+22".
        const int quarters = t.offsetFromUtc() / (15 * 60);
        char zone[16];
        std::snprintf(zone, sizeof zone, "%c%02d", quarters < 0 ? '-' : '+', std::abs(quarters));
        return t.toString(QStringLiteral("yy/MM/dd,HH:mm:ss")).toStdString() + zone;
    }

    // The lowest unused number from 1 up: with slots 1, 2 and 4 taken it is 3. The loop ends
    // because a finite list can't occupy every index.
    int freeIndex() const
    {
        for (int i = 1;; ++i)
            if (std::none_of(stored.begin(), stored.end(), [&](const Stored &m) { return m.index == i; }))
                return i;
    }

    // Keeps a message in the first free slot, the slots in order; returns its slot.
    int store(Stored m)
    {
        // Whatever index the caller set is replaced. The insertion and the sort move elements
        // about, so a pointer obtained from slot() earlier must not be used after this call.
        m.index = freeIndex();
        const int index = m.index;
        stored.push_back(std::move(m));
        std::sort(stored.begin(), stored.end(),
                  [](const Stored &a, const Stored &b) { return a.index < b.index; });
        return index;
    }

    // An SMS from `from` reaches the modem: each part stored and announced as AT+CNMI asks.
    void arrive(const std::string &from, const QString &body)
    {
        const QDateTime now = QDateTime::currentDateTime();
        const QString sender = QString::fromStdString(from);
        // The counter rises with each arrival, even for a text that fits one SMS, so that two long
        // messages from one sender don't carry the same concatenation number one after the other.
        const QList<Pdu::TParte> pdus =
            Pdu::Entrega(QStringLiteral("5511000000000"), sender, now.toOffsetFromUtc(now.offsetFromUtc()),
                         body, nextConcatenation++);
        // The same text divided once more, this time as plain pieces for the text mode. Piece i is
        // stored with PDU i below, so the two lists must have the same length; if they don't, or
        // nothing could be encoded, the message is dropped with a log line.
        const QStringList pieces = Pdu::Dividir(body, Pdu::CodificacaoDoTexto(body));
        if (pdus.isEmpty() || pdus.size() != pieces.size()) {
            logLine("RECEIVED REFUSED " + from);
            return;
        }
        for (qsizetype i = 0; i < pdus.size(); ++i) {
            Stored m{0,
                     "REC UNREAD",
                     from,
                     latin1(pieces.at(i)),
                     now,
                     pdus.at(i).Hex.toStdString(),
                     pdus.at(i).Comprimento};
            std::string line;
            // With mt 2 the message is passed on and kept nowhere. Its form follows the AT+CMGF
            // setting at the moment of arrival; a later switch does not change a line already
            // queued.
            if (newMessages == 2) {
                line = textFormat ? "+CMT: \"" + m.number + "\",,\"" + textStamp(m.time) + "\"\r\n" + m.text
                                  : "+CMT: ," + std::to_string(m.pduLength) + "\r\n" + m.pdu;
                logLine("RECEIVED CMT " + from + " " + std::to_string(i + 1) + "/" +
                        std::to_string(pdus.size()));
            } else {
                const int slot = store(m);
                logLine("RECEIVED " + std::to_string(slot) + " " + from + " " + std::to_string(i + 1) + "/" +
                        std::to_string(pdus.size()));
                // With mt 1 the host gets only the slot number and has to fetch the part with
                // AT+CMGR. A message of three parts gives three such lines. With mt 0 `line` stays
                // empty and nothing is queued.
                if (newMessages == 1)
                    line = "+CMTI: \"SM\"," + std::to_string(slot);
            }
            // Queued as due now and not written here, because a command or a text may be half
            // typed. deliverReports() runs right after receive() in the main loop, so on an idle
            // line it goes out in the same pass.
            if (!line.empty())
                reports.push_back({std::chrono::steady_clock::now(), line, {}});
        }
    }

    // New lines of the control file, "NUMBER|TEXT".
    void readIncoming()
    {
        // Opened anew on each pass, so the file may be created after the modem has started; until
        // then the call just returns.
        if (o.incoming.empty())
            return;
        std::ifstream in(o.incoming, std::ios::binary);
        if (!in)
            return;
        in.seekg(0, std::ios::end);
        const std::streamoff size = in.tellg();
        if (size < incomingRead)
            incomingRead = 0; // the file was replaced
        if (size == incomingRead)
            return;
        in.seekg(incomingRead);
        std::string chunk(static_cast<std::size_t>(size - incomingRead), '\0');
        in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        // Only whole lines are consumed. If the new bytes are "A|hi\nB|he", the break is at index
        // 4, the position advances by 5, and "B|he" is read again with its ending next time.
        const auto end = chunk.rfind('\n');
        if (end == std::string::npos)
            return; // a line still being written
        incomingRead += static_cast<std::streamoff>(end + 1);
        std::stringstream lines(chunk.substr(0, end + 1));
        for (std::string l; std::getline(lines, l);) {
            if (!l.empty() && l.back() == '\r')
                l.pop_back();
            // The first bar separates number and text, so the text may contain others. Lines
            // without a bar or without a number are skipped.
            const auto bar = l.find('|');
            if (bar == std::string::npos || bar == 0)
                continue;
            QString body = QString::fromUtf8(l.substr(bar + 1));
            // Replaces the two characters backslash and n with a line break, since a real one
            // would end the entry in the file.
            body.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            arrive(l.substr(0, bar), body);
        }
    }

    // The number an answer comes from: a national number given to AT+CMGS as the network shows
    // it, with the country code.
    static std::string senderOf(const std::string &to)
    {
        // "11988887777" has 11 digits and becomes "+5511988887777". A short number such as "12345"
        // and one that already has its "+" come back unchanged, the latter because "+" is not a
        // digit.
        const bool digits =
            !to.empty() && std::all_of(to.begin(), to.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (digits && (to.size() == 10 || to.size() == 11))
            return "+55" + to;
        return to;
    }

    // Without --reply nothing is queued. The delay counts from this call, which the callers make
    // after the answer to the sending has been written.
    void scheduleAnswer(const std::string &to)
    {
        if (o.reply.empty())
            return;
        answers.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(o.replyDelay),
                           senderOf(to), QString::fromUtf8(o.reply)});
    }

    // The pointer leads into `stored` and is good only until the next store or deletion. The -1
    // that parameter() returns for a missing index finds nothing, as slots start at 1.
    Stored *slot(int index)
    {
        for (Stored &m : stored)
            if (m.index == index)
                return &m;
        return nullptr;
    }

    // The numbers the PDU mode uses in place of the status words, the same ones AT+CMGL accepts as
    // a filter. A word not named here counts as 3.
    static int pduStatus(const std::string &status)
    {
        return status == "REC UNREAD" ? 0 : status == "REC READ" ? 1 : status == "STO UNSENT" ? 2 : 3;
    }

    // Anything sent unasked between exchanges: status reports as well as the notices of arrived
    // messages. deliverReports() adds the outer CR LF; `line` may hold another one inside, between
    // a header and its PDU.
    struct Report
    {
        std::chrono::steady_clock::time_point due;
        std::string line;
        std::string logged; // the log's form when it differs from the line
    };

    // The parts of a concatenated message received so far.
    struct Partial
    {
        std::vector<std::string> texts;
        // -1 marks a part that has not come yet. The index is the part number less one, as in
        // `texts`.
        std::vector<int> references;
        // Counts distinct parts, so that a part sent twice can't complete the message early.
        std::size_t received = 0;
    };

    // The time is taken in UTC, which is why the zone can be the fixed text "+00".
    static std::string timeStamp()
    {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        char buffer[32];
        std::strftime(buffer, sizeof buffer, "%y/%m/%d,%H:%M:%S+00", &utc);
        return buffer;
    }

    // For text mode, where the request for a report lies in the first octet set by AT+CSMP;
    // finishPdu() handles the PDU case itself. `number` is still the destination of the SMS just
    // sent, and it must match a --report-fail entry exactly as typed.
    void scheduleReport(int reference)
    {
        if (!(firstOctet & 32) || !routeReports)
            return;
        const bool fails = std::find(o.reportFail.begin(), o.reportFail.end(), number) != o.reportFail.end();
        const std::string stamp = timeStamp();
        // The reference is reduced to one octet: 257 is reported as 1. The address type is 145 for
        // a number with "+" and 129 otherwise, and one stamp serves both as sending and as
        // delivery time.
        const std::string line = "+CDS: 6," + std::to_string(reference % 256) + ",\"" + number + "\"," +
                                 (number.rfind('+', 0) == 0 ? "145" : "129") + ",\"" + stamp + "\",\"" +
                                 stamp + "\"," + (fails ? "65" : "0");
        reports.push_back(
            {std::chrono::steady_clock::now() + std::chrono::milliseconds(o.reportDelay), line, {}});
    }

    // The n-th value (from 0) of a command's comma-separated parameters, -1 when missing.
    static int parameter(const std::string &command, std::size_t n)
    {
        // For "AT+CNMI=2,1,0,1,0" the value 1 is 1 and the value 3 is 1. An empty or absent value
        // gives -1, which callers either clamp to 0 or treat as a refusal. A value that is not a
        // number reads as 0.
        const auto eq = command.find('=');
        if (eq == std::string::npos)
            return -1;
        std::stringstream values(command.substr(eq + 1));
        std::string v;
        for (std::size_t i = 0; std::getline(values, v, ','); ++i)
            if (i == n)
                return v.empty() ? -1 : std::atoi(v.c_str());
        return -1;
    }

    // What all the faults that match one command add up to, so that for example a delay and a
    // split can act together. The default values mean an ordinary answer.
    struct Plan
    {
        bool silent = false;
        std::string failure; // "ERROR", "+CMS ERROR: n" or "+CME ERROR: n"
        int splitSize = 0;
        std::vector<std::string> unsolicited;
        std::vector<std::string> after;
        std::string stream;
        int delay = 0;
        bool hasReply = false;
        std::string reply;
    };

    // Must be called once per command, because each call advances the counters of the matching
    // faults. When several set the same single value the last one wins, while unsolicited lines
    // accumulate.
    Plan planFor(const std::string &command)
    {
        Plan p;
        for (Fault &f : o.faults) {
            if (!startsWithNoCase(command, f.prefix))
                continue;
            // Counted before the test of the occurrence, so N starts at 1. With "error@2:AT+CMGS="
            // the first AT+CMGS= gets its prompt, the second the error, and the third a prompt
            // again.
            ++f.seen;
            if (f.occurrence != 0 && f.seen != f.occurrence)
                continue;
            if (f.kind == "silent")
                p.silent = true;
            else if (f.kind == "error")
                p.failure = "ERROR";
            else if (f.kind == "cms-error")
                p.failure = "+CMS ERROR: " + (f.arg.empty() ? std::string("500") : f.arg);
            else if (f.kind == "cme-error")
                p.failure = "+CME ERROR: " + (f.arg.empty() ? std::string("100") : f.arg);
            else if (f.kind == "split")
                p.splitSize = f.arg.empty() ? 1 : std::max(1, std::atoi(f.arg.c_str()));
            else if (f.kind == "unsolicited")
                p.unsolicited.push_back(f.arg.empty() ? std::string("RING") : f.arg);
            else if (f.kind == "unsolicited-after")
                p.after.push_back(f.arg.empty() ? std::string("RING") : f.arg);
            else if (f.kind == "unsolicited-stream")
                p.stream = f.arg.empty() ? std::string("RING") : f.arg;
            else if (f.kind == "delay")
                p.delay = std::atoi(f.arg.c_str());
            else if (f.kind == "reply") {
                // The flag is separate from the text because an empty ARG is a valid replacement
                // too.
                p.hasReply = true;
                p.reply = f.arg;
            }
        }
        return p;
    }

    void writeAll(const std::string &bytes)
    {
        // write() may take only part of the data, so the loop goes on from what was accepted. An
        // interrupted or momentarily refused write is tried again after 5 ms; any other error
        // drops the rest, and the modem goes on.
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t w = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (w < 0) {
                if (errno == EINTR || errno == EAGAIN) {
                    sleepMs(5);
                    continue;
                }
                return;
            }
            done += static_cast<std::size_t>(w);
        }
    }

    void logLine(const std::string &text)
    {
        if (o.log.empty())
            return;
        // The file is opened and closed for each line, so an entry is there to be read as soon as
        // this returns.
        std::ofstream(o.log, std::ios::app) << text << '\n';
    }

    // Sends `final` (the whole answer) after the unsolicited lines, honouring the plan.
    void answer(const Plan &p, const std::string &final)
    {
        // The order is fixed: delay, unsolicited lines, the answer itself, then the lines meant to
        // follow it. Error answers come through here too, so a delay or a split applies to them as
        // well.
        sleepMs(p.delay);
        for (const std::string &u : p.unsolicited) {
            writeAll("\r\n" + u + "\r\n");
            sleepMs(o.chunkPause);
        }
        if (!p.stream.empty()) {
            // Only remembered here; idle() does the writing. The answer and the lines due after it
            // are skipped.
            stream = p.stream; // in place of the answer
            return;
        }
        if (p.splitSize <= 0) {
            writeAll(final);
        } else {
            // A 40-byte answer with size 16 goes out as 16, 16 and 8 bytes with two pauses between
            // them; substr() shortens the last chunk by itself.
            for (std::size_t i = 0; i < final.size(); i += static_cast<std::size_t>(p.splitSize)) {
                if (i > 0)
                    sleepMs(o.chunkPause);
                writeAll(final.substr(i, static_cast<std::size_t>(p.splitSize)));
            }
        }
        // The pause comes first so that the host sees the answer end before the line arrives.
        for (const std::string &u : p.after) {
            sleepMs(o.chunkPause);
            writeAll("\r\n" + u + "\r\n");
        }
    }

    static std::string info(const std::vector<std::string> &lines)
    {
        // Each entry gets its own CR LF before and after, so "+CSQ: 17,99" becomes CR LF, the
        // text, CR LF, then CR LF, OK, CR LF. An empty list leaves only the OK.
        std::string out;
        for (const std::string &l : lines)
            out += "\r\n" + l + "\r\n";
        return out + "\r\nOK\r\n";
    }

    std::string replyText(const Plan &p, const std::vector<std::string> &normal)
    {
        if (!p.hasReply)
            return info(normal);
        std::vector<std::string> lines;
        std::string rest = p.reply;
        // Cuts the fault's ARG at each backslash-n pair into separate lines; what follows the last
        // pair, or the whole text if there is none, is added after the loop.
        for (std::size_t pos; (pos = rest.find("\\n")) != std::string::npos; rest = rest.substr(pos + 2))
            lines.push_back(rest.substr(0, pos));
        lines.push_back(rest);
        return info(lines);
    }

    // Logs and echoes the command, asks the fault plan, and only then carries it out. A silent or
    // failing fault returns before any state changes, so an ATE0 answered with such an error
    // leaves the echo on.
    void handleLine(std::string command)
    {
        while (!command.empty() && (command.front() == ' ' || command.front() == '\t'))
            command.erase(command.begin());
        if (command.empty())
            return;
        logLine(command);
        // Uses the echo setting from before the command, so ATE0 is still echoed itself. A command
        // that a fault keeps silent is echoed too.
        if (echo)
            writeAll(o.echoBare ? command : command + "\r");
        if (echo)
            sleepMs(o.echoPause);

        const Plan p = planFor(command);
        if (p.silent)
            return;
        if (!p.failure.empty()) {
            answer(p, "\r\n" + p.failure + "\r\n");
            return;
        }
        // Used for recognizing commands and reading numbers. Quoted arguments are taken from
        // `command`, which keeps their case; the 8 in substr(8) below is the length of "AT+CMGS="
        // and "AT+CMGL=".
        const std::string cmd = upper(command);
        // The branches don't write the usual answers themselves: they fill these three, and the
        // end of the method turns them into ERROR, a prompt, or the lines with OK. A branch with
        // an empty body therefore means a plain OK.
        std::vector<std::string> lines;
        bool ok = true;
        bool prompt = false;

        if (cmd == "AT" || cmd == "ATZ" || cmd == "AT&F" || cmd == "ATV1" || cmd.rfind("AT+CMEE", 0) == 0) {
        } else if (cmd == "ATE0" || cmd == "ATE1") {
            echo = cmd == "ATE1";
        } else if (cmd == "AT+CGSN") {
            lines = {"356938035643809"};
        } else if (cmd == "AT+CIMI") {
            lines = {"724101234567890"};
        } else if (cmd == "AT+CGMI") {
            lines = {o.personality == "zte"      ? "ZTE CORPORATION"
                     : o.personality == "daruma" ? "DARUMA"
                                                 : "VARUNO"};
        } else if (cmd == "AT+CGMM") {
            lines = {o.personality == "zte"      ? "MF626"
                     : o.personality == "daruma" ? "MIN200"
                                                 : "MODEM VIRTUAL"};
        } else if (cmd == "AT+CGMR") {
            lines = {"VM-1.0"};
        } else if (cmd == "AT+COPS?") {
            lines = {"+COPS: 0,0,\"VIVO\""};
        } else if (cmd == "AT+CSQ") {
            lines = {"+CSQ: 17,99"};
        } else if (cmd == "AT+CREG?") {
            lines = {"+CREG: 0,1"};
        } else if (cmd == "AT+CMGF=0" || cmd == "AT+CMGF=1") {
            textFormat = cmd.back() == '1';
        } else if (cmd.rfind("AT+CSMP=", 0) == 0 && textFormat) {
            // In PDU mode this condition fails and the command ends in the last branch with ERROR;
            // there each PDU says itself whether it wants a report.
            firstOctet = std::max(0, parameter(cmd, 0));
        } else if (cmd.rfind("AT+CNMI=", 0) == 0) {
            // Of the five usual values, the second is mt and the fourth ds: "2,1,0,1,0" stores and
            // announces arrivals and routes status reports. A missing mt counts as 0, and a
            // missing ds leaves reports unrouted.
            newMessages = std::max(0, parameter(cmd, 1));
            routeReports = parameter(cmd, 3) == 1;
        } else if (cmd == "AT+CMGF?") {
            lines = {std::string("+CMGF: ") + (textFormat ? "1" : "0")};
        } else if (cmd.rfind("AT+CPMS=", 0) == 0) {
            lines = {"+CPMS: " + std::to_string(stored.size()) + ",50," + std::to_string(stored.size()) +
                     ",50," + std::to_string(stored.size()) + ",50"};
        } else if (cmd == "AT+CPMS?") {
            lines = {"+CPMS: \"MT\"," + std::to_string(stored.size()) + ",50"};
        } else if (cmd == "AT+CIND?") {
            // The query has a side effect: registered() counts it towards the registration after a
            // tray switch.
            lines = {std::string("+CIND: 5,99,") + (registered() ? "1" : "0") + ",0,0,0"};
        } else if (cmd == "AT+CIND=?") {
            lines = {"+CIND: (\"battchg\",(0-5)),(\"signal\",(0-99)),(\"service\",(0,1)),(\"message\",(0,1)),"
                     "(\"call\",(0,1)),(\"roam\",(0,1))"};
        } else if (cmd == "AT+ZOPRT=5" && o.personality == "zte") {
        } else if ((cmd == "ATL1" || cmd == "ATL2") && o.personality == "daruma") {
            tray = cmd.back() - '0';
            // Choosing a tray starts the count again, even when it is the tray already in use.
            pollsUntilRegistered = o.cindReadyAfter;
        } else if (cmd.rfind("AT+CMGS=", 0) == 0 && textFormat) {
            // Kept until Ctrl-Z: finishSms() and scheduleReport() read the destination from here.
            number = argument(command.substr(8));
            pduEntry = false;
            prompt = true;
        } else if (cmd.rfind("AT+CMGS=", 0) == 0) {
            // The announced length is checked against the PDU in finishPdu(). A missing, zero or
            // negative length gets ERROR and opens no prompt.
            pduLength = parameter(cmd, 0);
            pduEntry = true;
            prompt = pduLength > 0;
            ok = prompt;
        } else if (cmd.rfind("AT+CMGL", 0) == 0 && textFormat) {
            // "AT+CMGL=" has 8 characters, so a longer command carries a filter. Without one,
            // unread messages are listed, as in PDU mode below.
            lines = listing(cmd.size() > 8 ? argument(command.substr(8)) : std::string("REC UNREAD"));
        } else if (cmd.rfind("AT+CMGL", 0) == 0) {
            const int stat = cmd.size() > 8 ? parameter(cmd, 0) : 0;
            ok = stat >= 0 && stat <= 4;
            if (ok)
                lines = pduListing(stat);
        } else if (cmd.rfind("AT+CMGR=", 0) == 0) {
            Stored *m = slot(parameter(cmd, 0));
            if (!m) {
                answer(p, "\r\n+CMS ERROR: 321\r\n");
                return;
            }
            // Built before the status changes, so the first reading still shows the message as
            // unread and the next one as read.
            lines = {textFormat ? "+CMGR: \"" + m->status + "\",\"" + m->number + "\",,\"" +
                                      textStamp(m->time) + "\"\r\n" + m->text
                                : "+CMGR: " + std::to_string(pduStatus(m->status)) + ",," +
                                      std::to_string(m->pduLength) + "\r\n" + m->pdu};
            if (m->status == "REC UNREAD")
                m->status = "REC READ";
        } else if (cmd.rfind("AT+CMGD=", 0) == 0) {
            const int index = parameter(cmd, 0);
            // Without a flag, or with 0, the index chooses the message. With 1 or 4 the index
            // plays no part: 1 removes the read ones and 4 all of them.
            const int flag = std::max(0, parameter(cmd, 1));
            const auto before = stored.size();
            stored.erase(std::remove_if(stored.begin(), stored.end(),
                                        [&](const Stored &m) {
                                            return flag == 4 || (flag == 1 && m.status == "REC READ") ||
                                                   (flag == 0 && m.index == index);
                                        }),
                         stored.end());
            // An unchanged count means the slot was empty, which is an error only when a single
            // message was asked for; clearing by flag may find nothing.
            if (flag == 0 && stored.size() == before) {
                answer(p, "\r\n+CMS ERROR: 321\r\n");
                return;
            }
        } else {
            ok = false;
        }

        if (!ok) {
            answer(p, "\r\nERROR\r\n");
        } else if (prompt) {
            // The prompt has no line end after it and does not pass through replyText(), so a
            // reply fault does not alter it.
            answer(p, "\r\n> ");
            textMode = true;
            // The finishing methods leave the old text in place, so it has to go here. feed() also
            // relies on the text being empty to drop the LF that follows the command.
            text.clear();
        } else {
            answer(p, replyText(p, lines));
        }
    }

    // Counts down the AT+CIND? queries after a tray switch. With --cind-ready-after 3 the first
    // two answers are no and the third is yes; from then on -1 stands for registered, until the
    // next switch. Zero stays zero and keeps answering no.
    bool registered()
    {
        if (pollsUntilRegistered < 0)
            return true;
        if (pollsUntilRegistered == 0)
            return false; // never registers after the switch
        if (--pollsUntilRegistered == 0) {
            pollsUntilRegistered = -1;
            return true;
        }
        return false;
    }

    // Takes the first argument, quoted or bare: both "+5511988887777",145 with its quotes and
    // +5511988887777,145 give +5511988887777. Inside quotes a comma is kept, and a missing closing
    // quote takes the rest of the line.
    static std::string argument(std::string raw)
    {
        const auto comma = raw.find(',');
        if (comma != std::string::npos && raw.front() != '"')
            raw = raw.substr(0, comma);
        if (raw.size() >= 2 && raw.front() == '"') {
            const auto close = raw.find('"', 1);
            return raw.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        }
        return raw;
    }

    // The filter is one of the status words in any case, or ALL. Listing has the same effect as
    // AT+CMGR: an unread message becomes read once its header, with the old status, has been
    // written into the result.
    std::vector<std::string> listing(const std::string &filter)
    {
        std::vector<std::string> lines;
        const std::string f = upper(filter);
        for (std::size_t i = 0; i < stored.size(); ++i) {
            Stored &m = stored[i];
            if (f != "ALL" && upper(m.status) != f)
                continue;
            lines.push_back("+CMGL: " + std::to_string(m.index) + ",\"" + m.status + "\",\"" + m.number +
                            "\",,\"" + textStamp(m.time) + "\"");
            lines.push_back(m.text);
            if (m.status == "REC UNREAD")
                m.status = "REC READ";
        }
        // A listing is one block: info() would put blank lines between header and text.
        std::string block;
        for (std::size_t i = 0; i < lines.size(); ++i)
            block += (i ? "\r\n" : "") + lines[i];
        // Returning no entry at all makes info() send just the OK; an entry with an empty block
        // would add blank lines.
        return lines.empty() ? std::vector<std::string>{} : std::vector<std::string>{block};
    }

    // AT+CMGL=STAT in PDU mode: 0 unread, 1 read, 2 unsent, 3 sent, 4 all.
    std::vector<std::string> pduListing(int stat)
    {
        std::string block;
        for (Stored &m : stored) {
            if (stat != 4 && pduStatus(m.status) != stat)
                continue;
            // The separator comes before each message but the first, so the block has no line end
            // of its own and info() can frame it like a single line.
            block += (block.empty() ? "" : "\r\n") + std::string("+CMGL: ") + std::to_string(m.index) + "," +
                     std::to_string(pduStatus(m.status)) + ",," + std::to_string(m.pduLength) + "\r\n" +
                     m.pdu;
            if (m.status == "REC UNREAD")
                m.status = "REC READ";
        }
        return block.empty() ? std::vector<std::string>{} : std::vector<std::string>{block};
    }

    // What every text typed after AT+CMGS goes through first: logged, echoed, and answered here
    // when the fault plan keeps it silent or makes it fail (then false: nothing more is done).
    bool textTaken(const std::string &logged, Plan &p)
    {
        logLine(logged);
        if (echo)
            sleepMs(o.echoPause);
        // Faults on the body go by the name SMS and are counted apart from those on the AT+CMGS=
        // command. The plan goes back to the caller, which still needs it for the final answer.
        p = planFor("SMS");
        if (p.silent)
            return false;
        if (!p.failure.empty()) {
            answer(p, "\r\n" + p.failure + "\r\n");
            return false;
        }
        return true;
    }

    // Completes a text-mode SMS in a set order: record, answer, then the report and the reply. A
    // failing or silent fault ends it before a reference is used up or anything is recorded.
    void finishSms()
    {
        Plan p;
        if (!textTaken("SMS " + hex(text), p))
            return;
        const int reference = nextReference++;
        if (!o.record.empty()) {
            // Written before the answer, so a caller that has the reference finds the record.
            std::ofstream(o.record, std::ios::app)
                << reference << '\t' << number << '\t' << hex(text) << '\n';
        }
        answer(p, replyText(p, {"+CMGS: " + std::to_string(reference)}));
        // Queued after answer(), which may block for the delay and the chunk pauses, so the report
        // delay counts from the end of the answer.
        scheduleReport(reference);
        scheduleAnswer(number);
    }

    // Keeps a log entry on one line even when the message has several.
    static std::string escaped(const std::string &text)
    {
        std::string out;
        for (char c : text) {
            if (c == '\r')
                out += "\\r";
            else if (c == '\n')
                out += "\\n";
            else
                out += c;
        }
        return out;
    }

    // The switch has no default case, so a compiler that checks enums can point out a coding added
    // later; the 8-bit one leaves the switch for the last return.
    static const char *codingName(Pdu::TCodificacao c)
    {
        switch (c) {
        case Pdu::TCodificacao::Gsm7:
            return "gsm7";
        case Pdu::TCodificacao::Ucs2:
            return "ucs2";
        case Pdu::TCodificacao::Bits8:
            break;
        }
        return "8bit";
    }

    // Whether --report-fail names this part of a message to `to`.
    bool reportFails(const QString &to, int part) const
    {
        for (const std::string &entry : o.reportFail) {
            // "5511988887777/2" names part 2 alone. Without a slash, substr() takes the whole
            // entry and each part of a message to that number fails.
            const auto slash = entry.find('/');
            const QString who = QString::fromStdString(entry.substr(0, slash));
            if (!ModemSMSRespostas::MesmoNumero(who, to))
                continue;
            if (slash == std::string::npos || std::atoi(entry.c_str() + slash + 1) == part)
                return true;
        }
        return false;
    }

    // An SMS-SUBMIT typed after AT+CMGS=<length>: decoded, recorded, its message joined in
    // the log once every part came, and its status report queued when it asks for one.
    void finishPdu()
    {
        Plan p;
        if (!textTaken("PDU " + text, p))
            return;
        // The host may break the PDU over several lines, so line ends and spaces are taken out
        // before the digits are read.
        QByteArray hexText;
        for (char c : text) {
            if (c != '\r' && c != '\n' && c != ' ')
                hexText += c;
        }
        const auto read = Pdu::LerSubmissao(hexText);
        // The first octet tells how many more octets the service centre field has. The mask undoes
        // a possible negative char, and an empty text counts as 0.
        const int centre = hexText.size() >= 2 ? QByteArray::fromHex(hexText.left(2)).at(0) & 0xFF : 0;
        // The announced length leaves out the service centre field, both its length octet and its
        // content. If that octet is 07, a PDU of 22 octets needs a length of 22 - 1 - 7 = 14. A
        // refused PDU uses up no reference.
        if (!read || hexText.size() / 2 - 1 - centre != pduLength) {
            logLine("PDU REFUSED");
            answer(p, "\r\n+CMS ERROR: 304\r\n");
            return;
        }
        const int reference = nextReference++;
        const std::string to = read->Numero.toStdString();
        const std::string body = read->Texto.toUtf8().toStdString();
        const Pdu::TConcatenacao &c = read->Concatenacao;
        // A total of 0 means the PDU is not part of a concatenated message; it then counts as part
        // 1 of 1, with -1 as its concatenation reference.
        const int parts = c.Total > 0 ? c.Total : 1;
        const int part = c.Total > 0 ? c.Sequencia : 1;
        const std::string coding = codingName(read->Codificacao);
        if (!o.record.empty()) {
            std::ofstream(o.record, std::ios::app)
                << reference << '\t' << to << '\t' << hex(body) << '\t' << coding << '\t' << part << '/'
                << parts << '\t' << (c.Total > 0 ? c.Referencia : -1) << '\n';
        }
        logLine("SUBMIT " + std::to_string(reference) + " " + to + " " + coding + " " + std::to_string(part) +
                "/" + std::to_string(parts) + " ref " + std::to_string(c.Total > 0 ? c.Referencia : -1) +
                ": " + escaped(body));
        // Comes before the answer, so a host that has the last part's reference already finds the
        // joined message in the log.
        joinPart(to, coding, c, part, parts, reference, body);
        answer(p, replyText(p, {"+CMGS: " + std::to_string(reference)}));
        // One reply for the whole message: of three parts, only part 3 queues it.
        if (part == parts)
            scheduleAnswer(to);
        // Both sides have to agree: the PDU must ask for a report and AT+CNMI must route it. The
        // first octet set in text mode plays no part here.
        if (!read->RelatorioPedido || !routeReports)
            return;
        const int status = reportFails(read->Numero, part) ? 65 : 0;
        const QByteArray pdu = Pdu::RelatorioDeEstado(QStringLiteral("5511000000000"), reference,
                                                      read->Numero, QDateTime::currentDateTimeUtc(), status);
        // As for sending, the length in the header leaves out the service centre field: its own
        // length octet, hence the + 1, and the octets it announces. Two hex digits make one octet.
        const int centreOctets = (QByteArray::fromHex(pdu.left(2)).at(0) & 0xFF) + 1;
        const std::string header = "+CDS: " + std::to_string(pdu.size() / 2 - centreOctets);
        // The line sent has the PDU below the header; the second form puts both on one line for
        // the log.
        reports.push_back({std::chrono::steady_clock::now() + std::chrono::milliseconds(o.reportDelay),
                           header + "\r\n" + pdu.toStdString(), header + " " + pdu.toStdString()});
    }

    void joinPart(const std::string &to, const std::string &coding, const Pdu::TConcatenacao &c, int part,
                  int parts, int reference, const std::string &body)
    {
        // Writes the MESSAGE entry. The texts are put together by part number, whatever the order
        // in which the parts came.
        const auto joined = [&](const Partial &m) {
            std::string refs;
            std::string all;
            for (std::size_t i = 0; i < m.texts.size(); ++i) {
                refs += (i ? "," : "") + std::to_string(m.references[i]);
                all += m.texts[i];
            }
            logLine("MESSAGE " + to + " " + coding + " " + std::to_string(m.texts.size()) + " parts " + refs +
                    ": " + escaped(all));
        };
        if (parts == 1) {
            // A single SMS is logged at once and leaves nothing in `partials`.
            joined({{body}, {reference}, 1});
            return;
        }
        // Keeps the index part - 1 inside the vectors below. A part number out of range is left
        // out of the joining, while its SMS is still answered.
        if (part < 1 || part > parts)
            return;
        // Number, concatenation reference and part count together identify the message, so parts
        // of different messages may come interleaved. The first part creates the entry, recognized
        // by its empty vectors.
        Partial &m = partials[to + "/" + std::to_string(c.Referencia) + "/" + std::to_string(parts)];
        if (m.texts.empty()) {
            m.texts.resize(static_cast<std::size_t>(parts));
            m.references.resize(static_cast<std::size_t>(parts), -1);
        }
        const auto i = static_cast<std::size_t>(part - 1);
        // A part that comes again replaces the text and reference but is not counted a second
        // time.
        if (m.references[i] < 0)
            ++m.received;
        m.texts[i] = body;
        m.references[i] = reference;
        if (m.received == m.texts.size()) {
            joined(m);
            // Erased so that the same concatenation reference can serve a later message to this
            // number. `m` refers into the map and must not be used after this.
            partials.erase(to + "/" + std::to_string(c.Referencia) + "/" + std::to_string(parts));
        }
    }

    // Fills the slots from 1 in the order of the lines, so the three samples get 1, 2 and 3. It is
    // called from the constructor and uses `o` and `stored`.
    void loadMessages()
    {
        std::vector<std::array<std::string, 3>> lines;
        if (o.messages.empty()) {
            lines = {{"REC READ", "+5511988887777", "Reuniao confirmada para sexta."},
                     {"REC UNREAD", "+5521977776666", "Chego amanha cedo."},
                     {"REC READ", "+5531966665555", "Obrigado pelo aviso."}};
        } else {
            std::ifstream in(o.messages);
            if (!in)
                fail("cannot read messages file " + o.messages);
            std::string l;
            while (std::getline(in, l)) {
                if (!l.empty() && l.back() == '\r')
                    l.pop_back();
                const auto a = l.find('|');
                // Both bars are needed; a line with fewer is skipped. The text starts after the
                // second one and may contain more.
                const auto b = a == std::string::npos ? a : l.find('|', a + 1);
                if (b == std::string::npos)
                    continue;
                lines.push_back({l.substr(0, a), l.substr(a + 1, b - a - 1), l.substr(b + 1)});
            }
        }
        // The samples' time stamp: 10 May 2024, 10:00 at UTC-3.
        const QDateTime when(QDate(2024, 5, 10), QTime(10, 0), QTimeZone(-3 * 3600));
        // The text is read byte by byte as Latin-1, unlike the control file, which is UTF-8. If no
        // PDU can be made, the message is stored with an empty one and a length of 0, and the text
        // mode still shows it.
        for (const auto &[status, number, text] : lines) {
            const QList<Pdu::TParte> pdus =
                Pdu::Entrega(QStringLiteral("5511000000000"), QString::fromStdString(number), when,
                             QString::fromLatin1(text.c_str()), 0);
            Stored m{0,
                     status,
                     number,
                     text,
                     when,
                     pdus.isEmpty() ? std::string() : pdus.first().Hex.toStdString(),
                     pdus.isEmpty() ? 0 : pdus.first().Comprimento};
            store(m);
        }
    }

    // Has to stay ahead of `echo` and `nextReference`: members are initialized in the order of
    // declaration, and these two take their values from it.
    Options o;
    int fd;
    // The current setting, switched by ATE0 and ATE1; the option gives just its first value.
    bool echo;
    // The format chosen by AT+CMGF, not to be confused with textMode below, which says that the
    // bytes coming in belong to a message body and not to a command.
    bool textFormat = false;
    bool textMode = false;
    bool pduEntry = false; // the text being typed is a PDU (AT+CMGS=<length>)
    int pduLength = 0;
    std::map<std::string, Partial> partials;
    bool lastWasCr = false;
    int nextReference;
    int tray = 1;
    int pollsUntilRegistered = -1; // -1: registered
    std::string line;
    std::string number;
    std::string text;
    std::string stream; // report played again and again in place of an answer
    std::vector<Stored> stored;
    int firstOctet = 17; // AT+CSMP: SMS-SUBMIT, relative validity, no status report
    bool routeReports = false;
    std::vector<Report> reports;
    int newMessages = 0; // AT+CNMI's mt
    std::vector<Answer> answers;
    int nextConcatenation = 1;
    // Bytes of the control file already handled; it stands at the start of a line.
    std::streamoff incomingRead = 0;
};

} // namespace

// Sets up the terminal, the signals and the modem before it publishes the link, since a caller may
// open the link the moment it exists. The loop then serves input, timers and the control file
// until a signal comes or a call fails, and the link is removed at the end.
int main(int argc, char **argv)
{
    Options options = parseArgs(argc, argv);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0)
        fail(std::string("cannot open a pseudo-terminal: ") + std::strerror(errno));
    const char *slaveName = ::ptsname(master);
    if (!slaveName)
        fail(std::string("ptsname: ") + std::strerror(errno));
    // Copied because ptsname() returns a static buffer that a later call may overwrite.
    const std::string slavePath = slaveName;

    // Holding the terminal side open keeps the line alive between the driver's sessions
    // (otherwise reads on the master fail while nobody has it open) and lets us make it raw.
    const int slave = ::open(slavePath.c_str(), O_RDWR | O_NOCTTY);
    if (slave < 0)
        fail("cannot open " + slavePath + ": " + std::strerror(errno));
    // In its usual mode the terminal would echo, translate CR to LF and act on control characters;
    // raw mode lets CR, ESC and Ctrl-Z through as plain bytes.
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(slave, TCSANOW, &raw);

    // The empty braces set all fields to zero, flags and signal mask included. A signal makes poll
    // return with EINTR, and the loop then sees the flag.
    struct sigaction sa
    {
    };
    sa.sa_handler = onSignal;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::signal(SIGPIPE, SIG_IGN);

    // Built before the link, so an unreadable messages file ends the program without a link having
    // appeared.
    Modem modem(options, master);

    // The link appears at once and complete: made aside, then renamed into place.
    const std::string temporary = options.link + ".tmp" + std::to_string(::getpid());
    ::unlink(temporary.c_str());
    // symlink() fails if the name exists, which is why a leftover is removed first. The rename
    // then replaces an older link in one step, so no moment passes with the path missing.
    if (::symlink(slavePath.c_str(), temporary.c_str()) != 0)
        fail("cannot create link " + temporary + ": " + std::strerror(errno));
    if (::rename(temporary.c_str(), options.link.c_str()) != 0) {
        ::unlink(temporary.c_str());
        fail("cannot create link " + options.link + ": " + std::strerror(errno));
    }
    std::printf("ready %s -> %s\n", options.link.c_str(), slavePath.c_str());
    // Output to a pipe is buffered in blocks; without the flush a caller waiting for the "ready"
    // line would not get it.
    std::fflush(stdout);

    char buffer[512];
    while (!g_stop) {
        pollfd p{master, POLLIN, 0};
        const int r = ::poll(&p, 1, modem.pollTimeout());
        if (r < 0 && errno != EINTR)
            break;
        // Only a timeout counts as quiet; a poll interrupted by a signal must not play the stream
        // line early.
        if (r == 0)
            modem.idle();
        // Arrivals first, so their notices go out in the same pass, and both before the new input
        // is read, while `line` and `text` still show whether an exchange is open.
        modem.receive();
        modem.deliverReports();
        if (r <= 0)
            continue;
        if (p.revents & POLLIN) {
            // A read that was interrupted, found nothing or met EIO, which Linux gives for a
            // master whose terminal side is closed, is no reason to stop; other errors end the
            // loop.
            const ssize_t n = ::read(master, buffer, sizeof buffer);
            if (n > 0)
                modem.feed(buffer, n);
            else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EIO)
                break;
        } else if (p.revents & (POLLHUP | POLLERR)) {
            // After a hang-up poll returns at once each time, so a short pause keeps the loop from
            // spinning.
            sleepMs(50);
        }
    }

    // Remove the link only if it still leads to this modem.
    char target[256] = {};
    // readlink() adds no terminator, so the returned length sets the end of the string. If another
    // modem has since put its own link at this path, the target differs and the link stays.
    const ssize_t len = ::readlink(options.link.c_str(), target, sizeof target - 1);
    if (len > 0 && slavePath == std::string(target, static_cast<std::size_t>(len)))
        ::unlink(options.link.c_str());
    ::close(slave);
    ::close(master);
    return 0;
}
