#pragma once
// One print of the page as the page is told of it: whether it went to the printer. The shell's
// print operation reports in events (the cashier's answer to the print dialog when one is shown,
// then a failure and/or the end); `PrintRun` turns them into the one outcome the page receives.
// Also the workstation's printer choice kept in a file of its data folder. No GTK here.
#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vtq::commands {

enum class PrintEnd { Printed, Cancelled, Failed };

struct PrintOutcome {
    PrintEnd end;
    // The printer the page went to (or was meant for); empty when none is chosen.
    std::string printer;
    // Failed: why, as the print system says it.
    std::string error;
};

// The answer of `print_page`: {"outcome":"printed"|"cancelled"|"failed","printer":name or
// null,"error":text (failed only)}.
std::string print_outcome_json(const PrintOutcome& outcome);

// The answer of `print_state`: {"chosen":true|false,"printer":name or null}; `printer` empty
// when none is chosen, so that the next print opens the dialog.
std::string print_state_json(std::string_view printer);

// The events of one print operation, in whatever order they come; the first that settles it
// wins, the later ones change nothing (a failure is followed by the end of the operation).
// WebKit may signal from inside the shell's own call that starts the print (a missing printer
// fails and finishes it there) and goes on using the operation after its signals: the shell
// lets go of the operation only once its call has returned and the operation has ended.
class PrintRun {
  public:
    explicit PrintRun(std::string printer) : printer_(std::move(printer)) {}
    // The cashier's answer to the print dialog: a cancel ends the run and the operation; a
    // print names the printer chosen and the run goes on until the operation ends.
    void dialog_answered(bool print, std::string chosen_printer);
    void failed(std::string_view message);
    // The operation handed the pages to the printer (or ended after a failure); it signals
    // nothing more.
    void finished();
    // The shell's call that started the print has returned.
    void returned() { returned_ = true; }
    const std::optional<PrintOutcome>& outcome() const { return outcome_; }
    // The outcome the first time it is asked for once known, so that the page is answered once.
    std::optional<PrintOutcome> take_answer();
    // True once: when the shell may let go of the operation.
    bool take_release();

  private:
    std::string printer_;
    std::optional<PrintOutcome> outcome_;
    bool ended_ = false;
    bool returned_ = false;
    bool answered_ = false;
    bool released_ = false;
};

// What the print system may say of a failure is bounded before it reaches the page.
inline constexpr std::size_t kPrintErrorBytes = 300;

// The printer choice's file: read whole when present (nullopt when absent); a link, a file that
// is not regular or one past `max_bytes` is refused.
std::expected<std::optional<std::string>, std::string> read_settings_file(
    const std::filesystem::path& path, std::size_t max_bytes = 64 * 1024);

// Replaces the file with `text`, the owner's alone (0600): written whole beside it, flushed,
// then renamed over it, so that a crash or a full disk leaves the old file or the new one, never
// a part of either.
std::expected<void, std::string> replace_settings_file(const std::filesystem::path& path,
                                                       std::string_view text);

}  // namespace vtq::commands
