#pragma once

// Starts the real app (backends, state, root view, window) on a fresh data
// folder and drives its window like a user: find what is on screen by object
// name, click it, type into it.

#include "app_shell.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

class AppDriver {
public:
    // A fresh data folder; start() may be called again on it (a restart).
    // In hosted mode (TUNECRATE_CONFIG names a hosted configuration on the
    // emulators) the emulators' accounts and documents are cleared too, so
    // every test starts from nothing on both sides.
    AppDriver();
    ~AppDriver();

    // What start() opens the backends with (cheap password hashing; quick
    // hosted retries, for tests that cut the connection).
    BackendOptions backendOptions;

    bool start(int splashMs = 50);
    // Writes the preferences file the next start() reads.
    bool writePreferences(const QByteArray& json);
    void stop();
    // Starts and waits until the splash has gone.
    bool startAndSettle(int splashMs = 50);

    AppShell& shell() { return *m_shell; }
    QQuickWindow* window() const { return m_shell ? m_shell->window() : nullptr; }
    QString dataDir() const { return m_dir.path(); }

    // The visible item with this object name, or null.
    QQuickItem* find(const QString& objectName) const;
    bool waitForVisible(const QString& objectName, int timeoutMs = 5000) const;
    // The name of the page on top and whether it shows its splash.
    QString topPageName() const;
    bool splashShown() const;

    void click(QQuickItem* item);
    void click(const QString& objectName);
    // Focuses the text field and types `text` into it.
    void type(const QString& fieldObjectName, const QString& text);
    void pressEnterIn(const QString& fieldObjectName);

    // Opens the main screen's settings drawer (its settings icon) and waits
    // until it has settled and shows its content. A drawer still closing
    // closes first; an open one stays open.
    void openDrawer();
    // The settings drawer (a popup: find() does not see it), or null.
    QObject* settingsDrawer() const;
    // "Log Out" in the settings drawer.
    void logOut();
    // The e-mail the settings drawer shows ("" when it cannot be shown).
    QString signedInEmailInDrawer();

    // Whether the app runs on the hosted backends (the emulators).
    static bool hosted();

    // Signs up through the sign-up screen (from the sign-in screen).
    void signUpThroughScreens(const QString& name, const QString& email, const QString& password);

private:
    tc::AppPaths paths() const;

    QTemporaryDir m_dir;
    std::unique_ptr<AppShell> m_shell;
};
