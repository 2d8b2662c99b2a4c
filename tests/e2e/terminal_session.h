// A real terminal for end-to-end tests: a private tmux server (its own
// socket, no user configuration) with one 80 x 25 window running QUBSTART
// from a temporary home and a temporary drive table. Keys go in with
// send-keys, the screen comes back with capture-pane; every wait polls the
// pane for the text it expects, up to a timeout.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace e2e {

bool haveTmux();

class TmuxSession {
  public:
    TmuxSession();
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Starts `command` (run by sh) in `directory` in a new window of 80 x 25.
    bool start(const std::string& command, const std::string& directory);
    std::string screen() const;
    // tmux key names ("F2", "M-x", "Down", "Space"), one call each.
    bool keys(const std::vector<std::string>& names) const;
    // Characters typed as they are.
    bool type(const std::string& text) const;
    // Waits until the pane shows `text`; false after the timeout.
    bool waitFor(const std::string& text, int timeoutMs = 10000) const;
    // Waits until the pane no longer shows `text`.
    bool waitForGone(const std::string& text, int timeoutMs = 10000) const;
    // A tmux format of the pane ("#{alternate_on}").
    std::string format(const std::string& fmt) const;
    // The process the pane started (the sh running the command).
    pid_t panePid() const;

    // From now on, everything the programs write to the terminal is kept in
    // `file` as well, so that a screen shown too briefly for capture-pane
    // (the engine's progress screen of a small archive) can be checked
    // afterwards.
    bool record(const std::string& file);
    // The screens of the recording: each as it stood just before the
    // terminal was cleared for the next program, the screen as it stands
    // now last. Empty before record().
    std::vector<std::string> recordedScreens() const;
    // Waits until one of the recorded screens before the current one shows
    // `text`, that is until the program that drew it has given the terminal
    // to the next; that screen, or "" after the timeout.
    std::string waitForRecorded(const std::string& text, int timeoutMs = 10000) const;

  private:
    std::string tmux() const;
    std::string socket_;
    std::string recording_;
    bool started_ = false;
};

// A temporary home with the program directory copied beside it, so that
// QUB.cfg saved there belongs to this test alone.
class QubHome {
  public:
    QubHome();
    ~QubHome();
    QubHome(const QubHome&) = delete;
    QubHome& operator=(const QubHome&) = delete;

    std::string root, home, prog, conf;
    // Extra lines for the drive table; written by the next launch.
    std::string extraDrives;

    // The command line that runs QUBSTART in the session and afterwards
    // records its exit code and the terminal's settings (stty -a).
    std::string launchCommand() const;
    // QUBSTART's exit code once it ended ("" while it runs).
    std::string exitCode() const;
    bool waitForExit(int timeoutMs = 10000) const;
    // stty -a as the terminal stood after QUBSTART ended.
    std::string sttyAfter() const;

    void write(const std::string& rel, const std::string& bytes) const;
    std::string read(const std::string& rel) const;
    bool exists(const std::string& rel) const;
    // Every name below the home that ends in .&&& (work files and work
    // directories), as paths relative to the home.
    std::vector<std::string> workFilesLeft() const;
};

// A message for a failed step: what was expected and the pane as it stood.
std::string paneReport(const TmuxSession& t, const std::string& expected);
// The same for a step checked on the recording: every recorded screen.
std::string recordingReport(const TmuxSession& t, const std::string& expected);

// Plays what our terminal backend writes (cursor moves, colours, clears, the
// mode switches and UTF-8 text) onto an 80 x 25 grid: the screens as above,
// 25 lines each, trailing blanks kept.
std::vector<std::string> replayScreens(const std::string& output);

}  // namespace e2e
