#pragma once

#include <QAbstractListModel>
#include <QFileSystemWatcher>
#include <QList>
#include <QStringList>
#include <QtQml/qqmlregistration.h>

namespace tc::ui {

// One folder of the app's own file dialog (UploadFileDialog, used where the
// desktop offers no dialog of its own): its sub-folders, then its files with
// an allowed extension (in any letter case), each group by name ignoring
// case; hidden entries are left out.
//
// Several files can be chosen at once, as in a desktop's file manager:
// - a click chooses that file alone; Ctrl+click adds or removes it; Shift+
//   click chooses the files from the last clicked one to it (Ctrl+Shift adds
//   them); Ctrl+A chooses every file listed;
// - Up and Down move the current row and choose its file alone, with Shift
//   they stretch the choice from the last clicked file, with Ctrl they move
//   only; Ctrl+Space adds or removes the current file;
// - a folder is entered with a double-click or Enter; a folder is never
//   chosen.
//
// The choice is kept by path, not by row: a chosen file that vanishes from
// the folder while the dialog is open stays chosen (the upload of a file that
// cannot be read then fails on its card), and no other file ever takes its
// place. Entering another folder clears the choice. The listing follows the
// folder's changes on disk.
class FileChooserModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    // The folder listed: an absolute path, without a trailing "/" (but "/").
    Q_PROPERTY(QString folder READ folder WRITE setFolder NOTIFY folderChanged)
    Q_PROPERTY(bool canGoUp READ canGoUp NOTIFY folderChanged)
    // The allowed extensions, without the dot ("mp3").
    Q_PROPERTY(QStringList extensions READ extensions WRITE setExtensions NOTIFY extensionsChanged)
    // The current row (keyboard focus), -1 for none.
    Q_PROPERTY(int currentIndex READ currentIndex WRITE setCurrentIndex NOTIFY currentIndexChanged)
    Q_PROPERTY(int chosenCount READ chosenCount NOTIFY choiceChanged)
    // The chosen files: absolute paths, in listing order (a chosen file that
    // has vanished keeps the place it had).
    Q_PROPERTY(QStringList chosenFiles READ chosenFiles NOTIFY choiceChanged)

public:
    enum Role {
        NameRole = Qt::UserRole + 1,
        PathRole,
        IsFolderRole,
        ChosenRole,
        SizeTextRole,
    };
    Q_ENUM(Role)

    explicit FileChooserModel(QObject* parent = nullptr);

    // Where the dialog opens: `remembered` when it is a folder, else its
    // nearest existing parent; the user's music folder or home when nothing
    // is remembered or none of it exists.
    static QString startFolder(const QString& remembered);
    // "3.2 MB", "640 KB", "12 B".
    static QString sizeText(qint64 bytes);

    QString folder() const { return m_folder; }
    void setFolder(const QString& folder);
    bool canGoUp() const;
    QStringList extensions() const { return m_extensions; }
    void setExtensions(const QStringList& extensions);
    int currentIndex() const { return m_current; }
    void setCurrentIndex(int row);
    int chosenCount() const { return static_cast<int>(m_chosen.size()); }
    QStringList chosenFiles() const { return m_chosen; }

    // A click on `row` with these keyboard modifiers (Qt::KeyboardModifiers).
    Q_INVOKABLE void click(int row, int modifiers);
    // A double-click or Enter on `row`: a folder is entered (false); a file
    // is chosen, alone unless it already is, and true says the dialog can
    // answer.
    Q_INVOKABLE bool activate(int row);
    // Up (-1) or Down (+1) with these modifiers.
    Q_INVOKABLE void move(int step, int modifiers);
    // Ctrl+Space: adds or removes the current file.
    Q_INVOKABLE void toggleCurrent();
    Q_INVOKABLE void chooseAll();
    Q_INVOKABLE void goUp();
    // Lists the folder again (also done when it changes on disk).
    Q_INVOKABLE void refresh();
    // The row of the entry with this name, -1 when not listed.
    Q_INVOKABLE int rowOf(const QString& name) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void folderChanged();
    void extensionsChanged();
    void currentIndexChanged();
    void choiceChanged();

private:
    struct Entry {
        QString name;
        QString path;
        bool isFolder = false;
        qint64 size = 0;
    };

    void list();
    bool isFile(int row) const;
    int rowOfPath(const QString& path) const;
    // Chooses `paths`, kept in listing order (see chosenFiles).
    void setChoice(QStringList paths);
    void chooseRange(int from, int to, bool add);

    QString m_folder;
    QStringList m_extensions;
    QList<Entry> m_entries;
    QStringList m_chosen;
    // The last file clicked or moved to without Shift: where a range starts.
    QString m_anchor;
    int m_current = -1;
    QFileSystemWatcher m_watcher;
};

} // namespace tc::ui
