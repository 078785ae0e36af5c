#pragma once
// The embedded browser of the preview pane as the main window uses it. The real one is a web view;
// tests use a fake. Events go to the handlers set with the SetOn... functions.
#include <functional>

#include <QString>

class QWidget;

namespace Corvane {

class PreviewBrowser {
public:
    // Navigate flags.
    enum : int { NoHistory = 2, NoCache = 4 };
    // Command numbers of the command-state event.
    enum : int { CommandForward = 1, CommandBack = 2 };

    // Returns true to cancel the navigation to the address.
    using BeforeNavigateHandler = std::function<bool(const QString& address)>;
    using AddressHandler = std::function<void(const QString& address)>;
    // Returns true to refuse the new window.
    using NewWindowHandler = std::function<bool()>;
    using CommandStateHandler = std::function<void(int command, bool enable)>;

    virtual ~PreviewBrowser() = default;
    virtual QWidget* Widget() = 0;
    virtual void Navigate(const QString& address, int flags) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    // The address the browser shows now.
    virtual QString CurrentAddress() const = 0;

    void SetOnBeforeNavigate(BeforeNavigateHandler h) { onBeforeNavigate_ = std::move(h); }
    void SetOnDocumentComplete(AddressHandler h) { onDocumentComplete_ = std::move(h); }
    void SetOnStatusTextChange(AddressHandler h) { onStatusTextChange_ = std::move(h); }
    void SetOnNewWindow(NewWindowHandler h) { onNewWindow_ = std::move(h); }
    void SetOnCommandStateChange(CommandStateHandler h) { onCommandStateChange_ = std::move(h); }

protected:
    bool FireBeforeNavigate(const QString& address) { return onBeforeNavigate_ && onBeforeNavigate_(address); }
    void FireDocumentComplete(const QString& address) {
        if (onDocumentComplete_)
            onDocumentComplete_(address);
    }
    void FireStatusTextChange(const QString& text) {
        if (onStatusTextChange_)
            onStatusTextChange_(text);
    }
    // True when the new window may open; without a handler it may not.
    bool FireNewWindow() { return onNewWindow_ && !onNewWindow_(); }
    void FireCommandStateChange(int command, bool enable) {
        if (onCommandStateChange_)
            onCommandStateChange_(command, enable);
    }

private:
    BeforeNavigateHandler onBeforeNavigate_;
    AddressHandler onDocumentComplete_;
    AddressHandler onStatusTextChange_;
    NewWindowHandler onNewWindow_;
    CommandStateHandler onCommandStateChange_;
};

} // namespace Corvane
