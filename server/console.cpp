#include "server/console.h"

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <fcntl.h>
#  include <histedit.h>
#  include <locale.h>
#  include <poll.h>
#  include <unistd.h>

#  include <cerrno>
#  include <csignal>
#  include <memory>
#endif

#include <atomic>
#include <iostream>
#include <streambuf>
#include <string>

#include "server/console_text.h"

namespace server {

namespace {

// Input read but not yet handed out as a line, and whether the input ended.
struct PendingInput {
    std::string text;
    bool ended = false;

    // Takes the next whole line (or, at the end, what is left) into `line`.
    bool Take(std::string& line) {
        const std::size_t newline = text.find('\n');
        if (newline != std::string::npos) {
            line = text.substr(0, newline);
            text.erase(0, newline + 1);
            return true;
        }
        if (!ended || text.empty()) return false;
        line.swap(text);
        text.clear();
        return true;
    }
};
PendingInput pending_input;

}  // namespace

#if defined(_WIN32)

namespace {

std::atomic<bool> stop_requested{false};
HANDLE main_thread = nullptr;  // the thread that reads the input
HANDLE stop_event = nullptr;   // set by the handler once it asked for a stop
HANDLE run_ended = nullptr;    // set once the run has cleaned up

// Runs on a thread of its own. Wakes the main thread out of a read (again and
// again, in case it was not reading yet) until the run has ended, at most
// five seconds, which is what Windows gives a closing console.
BOOL WINAPI OnConsoleControl(DWORD) {
    if (stop_requested.exchange(true)) return FALSE;  // a second one: the default, which ends the process
    SetEvent(stop_event);
    for (int wait = 0; wait < 100; ++wait) {
        CancelSynchronousIo(main_thread);
        if (WaitForSingleObject(run_ended, 50) == WAIT_OBJECT_0) break;
    }
    return TRUE;
}

// A read that came back empty or cancelled: a stop, when the handler says so
// within a moment (it may run just after the read returned).
bool StoppedAfterEmptyRead() { return WaitForSingleObject(stop_event, 500) == WAIT_OBJECT_0; }

bool ReadConsoleLine(HANDLE console, std::string& line) {
    static Utf16ToUtf8 decoder;
    for (;;) {
        if (StopRequested()) return false;
        if (pending_input.Take(line)) {
            // Ctrl-Z alone on a line ends the input, as the C runtime reads a console.
            if (line == "\x1a\r" || line == "\x1a") {
                pending_input.text.clear();
                pending_input.ended = true;
                return false;
            }
            return true;
        }
        if (pending_input.ended) return false;
        wchar_t buffer[1024];
        DWORD count = 0;
        if (!ReadConsoleW(console, buffer, static_cast<DWORD>(std::size(buffer)), &count, nullptr) || count == 0) {
            if (StoppedAfterEmptyRead()) return false;
            pending_input.text += decoder.Flush();
            pending_input.ended = true;
            continue;
        }
        pending_input.text += decoder.Feed(std::u16string_view(reinterpret_cast<const char16_t*>(buffer), count));
    }
}

// std::cout or std::cerr at a console: UTF-8 in, WriteConsoleW out.
class ConsoleBuffer final : public std::streambuf {
public:
    explicit ConsoleBuffer(HANDLE console) : console_(console) { setp(buffer_, buffer_ + sizeof buffer_); }

protected:
    int_type overflow(int_type c) override {
        if (sync() != 0) return traits_type::eof();
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            *pptr() = traits_type::to_char_type(c);
            pbump(1);
        }
        return traits_type::not_eof(c);
    }

    int sync() override {
        const std::u16string units =
            encoder_.Feed(std::string_view(pbase(), static_cast<std::size_t>(pptr() - pbase())));
        setp(buffer_, buffer_ + sizeof buffer_);
        std::size_t done = 0;
        while (done < units.size()) {
            DWORD written = 0;
            const auto* data = reinterpret_cast<const wchar_t*>(units.data() + done);
            if (!WriteConsoleW(console_, data, static_cast<DWORD>(units.size() - done), &written, nullptr) ||
                written == 0) {
                return -1;
            }
            done += written;
        }
        return 0;
    }

private:
    HANDLE console_;
    char buffer_[4096];
    Utf8ToUtf16 encoder_;
};

struct Redirected {
    std::ostream& stream;
    DWORD handle;
    ConsoleBuffer* buffer = nullptr;
    std::streambuf* before = nullptr;
};
Redirected redirected[] = {{std::cout, STD_OUTPUT_HANDLE}, {std::cerr, STD_ERROR_HANDLE}};

}  // namespace

void StopOnSignals() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    run_ended = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

bool StopRequested() { return stop_requested.load(); }

void RunEnded() {
    if (run_ended != nullptr) SetEvent(run_ended);
}

bool ReadStandardInputLine(std::string& line, const char* prompt) {
    if (prompt != nullptr) std::cerr << prompt << std::flush;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input != INVALID_HANDLE_VALUE && input != nullptr && GetConsoleMode(input, &mode)) {
        return ReadConsoleLine(input, line);
    }
    // A pipe or a file, read as it always was; a stop cancels the read.
    if (StopRequested()) return false;
    return static_cast<bool>(std::getline(std::cin, line)) && !StopRequested();
}

UnicodeConsole::UnicodeConsole() {
    for (Redirected& r : redirected) {
        HANDLE handle = GetStdHandle(r.handle);
        DWORD mode = 0;
        if (handle == INVALID_HANDLE_VALUE || handle == nullptr || !GetConsoleMode(handle, &mode)) continue;
        r.stream.flush();
        r.buffer = new ConsoleBuffer(handle);
        r.before = r.stream.rdbuf(r.buffer);
    }
}

UnicodeConsole::~UnicodeConsole() {
    for (Redirected& r : redirected) {
        if (r.buffer == nullptr) continue;
        r.stream.flush();
        r.stream.rdbuf(r.before);
        delete r.buffer;
        r.buffer = nullptr;
    }
}

#else

namespace {

volatile std::sig_atomic_t stop_signal = 0;
// The signal handler writes a byte here, so that a wait for input wakes up
// even when the signal came just before the wait began.
int wake_pipe[2] = {-1, -1};

extern "C" void OnStopSignal(int signal) {
    stop_signal = signal;
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = write(wake_pipe[1], &byte, 1);
    }
}

}  // namespace

void StopOnSignals() {
    if (pipe(wake_pipe) == 0) {
        for (const int fd : wake_pipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    } else {
        wake_pipe[0] = wake_pipe[1] = -1;
    }
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND;  // no SA_RESTART: a read under way returns at once
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);   // the terminal closed
    sigaction(SIGQUIT, &action, nullptr);  // Ctrl-\ at the terminal
    // The reader of the output went away (... | head): every later write
    // fails instead, so the handler stays for the writes the end of the run
    // still makes.
    action.sa_flags = 0;
    sigaction(SIGPIPE, &action, nullptr);
}

bool StopRequested() { return stop_signal != 0; }

void RunEnded() {}

namespace {

// Waits until standard input can be read or a stop is asked for; false on a
// stop or when standard input cannot be waited on.
bool WaitForInput() {
    for (;;) {
        if (StopRequested()) return false;
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {wake_pipe[0], POLLIN, 0}};
        if (poll(fds, wake_pipe[0] >= 0 ? 2 : 1, -1) < 0) {
            if (errno != EINTR) return false;
            continue;
        }
        if (fds[0].revents != 0) return true;  // else the wake pipe: the loop sees the stop
    }
}

// Line editing and history at a terminal, through libedit. It reads a
// letter at a time through ReadLetter (a stop ends a wait there), and shows
// and gives back the line in UTF-8 whatever the locale.
class LineEditor {
public:
    LineEditor() : utf8_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr))) {
        const InUtf8 in_utf8(utf8_);
        editor_ = el_init("scalewash-server", stdin, stderr, stderr);
        history_ = history_init();
        HistEvent event;
        history(history_, &event, H_SETSIZE, 1000);
        history(history_, &event, H_SETUNIQUE, 1);
        el_set(editor_, EL_EDITOR, "emacs");
        el_set(editor_, EL_SIGNAL, 0);  // the server's own handlers stop the run (StopOnSignals)
        el_set(editor_, EL_PROMPT, &Prompt);
        el_set(editor_, EL_HIST, history, history_);
        el_set(editor_, EL_GETCFN, &ReadLetter);
    }
    ~LineEditor() {
        el_end(editor_);  // puts the terminal back as it was
        history_end(history_);
        if (utf8_ != static_cast<locale_t>(nullptr)) freelocale(utf8_);
    }
    LineEditor(const LineEditor&) = delete;
    LineEditor& operator=(const LineEditor&) = delete;

    // The next line typed, without its line ending; false at the end of
    // input or on a stop.
    bool Read(std::string& line, const char* prompt) {
        prompt_ = prompt != nullptr ? prompt : "";
        const InUtf8 in_utf8(utf8_);
        int count = 0;
        const char* typed = el_gets(editor_, &count);
        if (typed == nullptr || count <= 0 || StopRequested()) return false;
        line.assign(typed, static_cast<std::size_t>(count));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        if (!line.empty()) {
            HistEvent event;
            history(history_, &event, H_ENTER, line.c_str());
        }
        return true;
    }

private:
    // libedit reads and writes letters in the locale's encoding: UTF-8, the
    // server's, while it runs.
    class InUtf8 {
    public:
        explicit InUtf8(locale_t utf8)
            : before_(utf8 != static_cast<locale_t>(nullptr) ? uselocale(utf8) : static_cast<locale_t>(nullptr)) {}
        ~InUtf8() {
            if (before_ != static_cast<locale_t>(nullptr)) uselocale(before_);
        }
        InUtf8(const InUtf8&) = delete;
        InUtf8& operator=(const InUtf8&) = delete;

    private:
        locale_t before_;
    };

    static const char* Prompt(EditLine*) { return prompt_; }

    // One letter of standard input, its UTF-8 bytes read one at a time (an
    // ill-formed sequence gives U+FFFD, and the byte that cut it short, a
    // line end too, is a letter of its own): 1 when one was read, 0 at the
    // end of input, -1 on a stop.
    static int ReadLetter(EditLine*, wchar_t* letter) {
        while (letters_.empty()) {
            if (!WaitForInput()) return -1;
            unsigned char byte = 0;
            const ssize_t count = read(STDIN_FILENO, &byte, 1);
            if (count < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            if (count <= 0) {
                letters_ = decoder_.Flush();
                if (letters_.empty()) return 0;
                break;
            }
            letters_ = decoder_.Feed(byte);
        }
        *letter = static_cast<wchar_t>(letters_.front());
        letters_.erase(0, 1);
        return 1;
    }

    static inline const char* prompt_ = "";
    static inline Utf8Letters decoder_;
    static inline std::u32string letters_;  // decoded, not yet handed to libedit
    locale_t utf8_;
    EditLine* editor_ = nullptr;
    History* history_ = nullptr;
};

}  // namespace

bool ReadStandardInputLine(std::string& line, const char* prompt) {
    if (isatty(STDIN_FILENO) != 0) {
        static LineEditor editor;
        return editor.Read(line, prompt);
    }
    if (prompt != nullptr) std::cerr << prompt << std::flush;
    for (;;) {
        if (StopRequested()) return false;
        if (pending_input.Take(line)) return true;
        if (pending_input.ended) return false;
        if (!WaitForInput()) {
            if (!StopRequested()) pending_input.ended = true;
            continue;
        }
        char buffer[4096];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0) {
            pending_input.text.append(buffer, static_cast<std::size_t>(count));
        } else if (count == 0 || (errno != EINTR && errno != EAGAIN)) {
            pending_input.ended = true;
        }
    }
}

UnicodeConsole::UnicodeConsole() = default;
UnicodeConsole::~UnicodeConsole() = default;

#endif

}  // namespace server
