#pragma once

// The small timecode read-out of the transport rows, optionally followed by a quieter trailing text
// (the clip's duration). When its owner allows seeking, a click turns it into an entry field: the user
// types or pastes a timecode and presses Return to go there; Escape, a click away from the field or the
// loss of focus leave it. While the field has focus the keyboard transport pauses, so digits and spaces
// are typed, not played. A context menu copies the timecode, pastes one, or opens the field. The owner
// feeds the values on every change; the widget keeps only its editing state.

#include "app/player/TransportKeys.h"
#include "kit/base/Timecode.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

class QAbstractButton;
class QLineEdit;
class QMenu;

namespace trellmoor {

class TimecodeField : public QWidget {
    Q_OBJECT
public:
    using SeekAction = std::function<void(const Timecode& timecode)>;

    static constexpr const char* seekHelp =
        "Click to select it, then copy it or type a new one. Ctrl-V goes to the one you copied";
    static constexpr const char* readOnlyHelp = "This clip's timecode";
    static constexpr const char* entryHelp = "Copy it, or type a new one and press Return";
    // A click this close to the field (in pixels) does not close it.
    static constexpr int clickAwayMargin = 4;
    static constexpr int entryWidth = 84;

    explicit TimecodeField(QWidget* parent = nullptr);
    ~TimecodeField() override;

    void setTimecode(const Timecode& timecode);
    const Timecode& timecode() const { return timecode_; }
    // Shown after the timecode in a quieter colour; nothing shows nothing.
    void setTrailing(const std::optional<std::string>& trailing);
    // Without an action the widget is a read-out that can only copy.
    void setOnSeek(SeekAction onSeek);

    bool isEditing() const { return editing_; }
    QString entry() const;
    // The entry holds text that is not a timecode at the current rate.
    bool looksWrong() const;

    // Opens the entry field with the current timecode selected; nothing without a seek action.
    void beginEditing();
    // Closes the field without seeking and forgets the typed text.
    void endEditing();
    // Return: seeks to a typed timecode and closes; an empty entry closes; anything else stays open.
    void commit();
    // The context menu as it is offered now ("Copy Timecode", "Paste Timecode", "Go to Timecode").
    std::unique_ptr<QMenu> makeContextMenu();

    QAbstractButton* readoutButton() const;
    QLineEdit* entryField() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void copyTimecode();
    void pasteTimecode();
    void updateReadout();
    void updateFieldStyle();
    void setEditing(bool editing);
    void watchForClickAway(bool on);
    void showMenu(const QPoint& globalPosition);

    Timecode timecode_{0, 25};
    std::optional<std::string> trailing_;
    SeekAction onSeek_;
    bool editing_ = false;
    bool watching_ = false;
    class Readout;
    Readout* readout_ = nullptr;
    QLineEdit* field_ = nullptr;
    TransportKeysPause pause_;
};

} // namespace trellmoor
