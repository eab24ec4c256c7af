/*
 * Shows one folder as a flat list, sub-folders first and then the files that match the extensions,
 * and keeps a choice of several files in it. The choice and the anchor of a shift range are held
 * as paths, so they outlast a new listing; the current row is a number, which refresh looks up
 * again by path. Mouse and keyboard input meet in click, and changes made to the choice within a
 * folder end in setChoice, which orders them and signals. A file system watcher on the shown
 * folder calls refresh.
 */
#include "file_chooser_model.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <utility>
#include <vector>

namespace tc::ui {

namespace {

// Gives each folder one spelling, so paths can be compared as strings: "/home/a/../b/" becomes
// "/home/b".
QString cleanFolder(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

} // namespace

FileChooserModel::FileChooserModel(QObject* parent) : QAbstractListModel(parent) {
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &FileChooserModel::refresh);
}

QString FileChooserModel::startFolder(const QString& remembered) {
    if (!remembered.isEmpty()) {
        QString folder = cleanFolder(remembered);
        // Climbs to the nearest folder that still exists: for "/music/sets/old" with both "old"
        // and "sets" gone, it ends at "/music".
        while (!QFileInfo(folder).isDir()) {
            const QString up = QFileInfo(folder).path();
            // The parent of a root is the root itself, so without this stop a missing root would
            // loop for ever.
            if (up == folder)
                break;
            folder = up;
        }
        // The root alone is no memory worth keeping.
        if (QFileInfo(folder).isDir() && !QDir(folder).isRoot())
            return folder;
    }
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return cleanFolder(music);
    return cleanFolder(QDir::homePath());
}

QString FileChooserModel::sizeText(qint64 bytes) {
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(std::max<qint64>(bytes, 0));
    if (bytes < 1024 * 1024)
        return QStringLiteral("%1 KB").arg(bytes / 1024);
    return QStringLiteral("%1 MB").arg(static_cast<double>(bytes) / 1024.0 / 1024.0, 0, 'f', 1);
}

void FileChooserModel::setFolder(const QString& folder) {
    const QString clean = cleanFolder(folder);
    // A folder that is already shown or does not exist changes nothing, so the listing and the
    // choice survive a bad path.
    if (clean == m_folder || !QFileInfo(clean).isDir())
        return;
    if (!m_folder.isEmpty())
        m_watcher.removePath(m_folder);
    m_folder = clean;
    m_watcher.addPath(m_folder);
    // Choice, anchor and current row belong to the folder being left. They are reset before
    // list(), so views that read the new rows do not see old choices, and the signals wait until
    // everything is in place.
    m_chosen.clear();
    m_anchor.clear();
    m_current = -1;
    list();
    emit folderChanged();
    emit choiceChanged();
    emit currentIndexChanged();
}

bool FileChooserModel::canGoUp() const {
    return !m_folder.isEmpty() && !QDir(m_folder).isRoot();
}

void FileChooserModel::setExtensions(const QStringList& extensions) {
    if (extensions == m_extensions)
        return;
    m_extensions = extensions;
    // Files that the new filter hides stay in the choice, as setChoice keeps unlisted paths.
    if (!m_folder.isEmpty())
        refresh();
    emit extensionsChanged();
}

void FileChooserModel::setCurrentIndex(int row) {
    // Any row outside the list becomes -1, which stands for no current row; callers can pass on a
    // failed rowOfPath as it is.
    const int clamped = row < 0 || row >= m_entries.size() ? -1 : row;
    if (clamped == m_current)
        return;
    m_current = clamped;
    emit currentIndexChanged();
}

void FileChooserModel::list() {
    QStringList patterns;
    // With no extensions the pattern list stays empty, and then all files are listed.
    for (const QString& extension : std::as_const(m_extensions))
        patterns << QStringLiteral("*.") + extension;
    const QDir dir(m_folder);
    const auto order = QDir::Name | QDir::IgnoreCase | QDir::LocaleAware;
    beginResetModel();
    m_entries.clear();
    const QFileInfoList folders =
        dir.entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Readable, order);
    for (const QFileInfo& info : folders)
        m_entries.append({info.fileName(), info.absoluteFilePath(), true, 0});
    // Name filters match in any letter case.
    const QFileInfoList files = dir.entryInfoList(patterns, QDir::Files, order);
    for (const QFileInfo& info : files)
        m_entries.append({info.fileName(), info.absoluteFilePath(), false, info.size()});
    endResetModel();
}

void FileChooserModel::refresh() {
    // Taken before list() replaces the entries, after which the old row number may mean another
    // file.
    const QString currentPath =
        m_current >= 0 && m_current < m_entries.size() ? m_entries.at(m_current).path : QString();
    if (!QFileInfo(m_folder).isDir()) {
        // The folder itself went: show its nearest existing parent.
        const QString parentFolder = startFolder(m_folder);
        // Emptied first, so that setFolder does not ask the watcher to remove a folder that is
        // gone.
        m_folder.clear();
        setFolder(parentFolder);
        return;
    }
    list();
    // The choice is unchanged, but its order must be worked out again from the new rows.
    setChoice(m_chosen);
    // The rows have changed: the current one is announced again.
    m_current = rowOfPath(currentPath);
    emit currentIndexChanged();
}

bool FileChooserModel::isFile(int row) const {
    return row >= 0 && row < m_entries.size() && !m_entries.at(row).isFolder;
}

void FileChooserModel::setChoice(QStringList paths) {
    // Listing order; a path no longer listed stays right after the path it
    // followed.
    paths.removeDuplicates();
    std::vector<std::pair<double, QString>> keyed;
    double previous = -1.0;
    for (const QString& path : std::as_const(paths)) {
        const int row = rowOfPath(path);
        // Listed paths take their row as sort key, others the key before them plus 0.001. With a,
        // b and c in rows 0 to 2, the choice c, x, a (x not listed) gets 2, 2.001 and 0 and
        // becomes a, c, x. An unlisted path at the front gets -0.999 and stays ahead of row 0.
        previous = row >= 0 ? row : previous + 1e-3;
        keyed.emplace_back(previous, path);
    }
    std::stable_sort(
        keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QStringList ordered;
    for (const auto& [key, path] : keyed)
        ordered << path;
    const bool changed = ordered != m_chosen;
    m_chosen = ordered;
    if (!m_entries.isEmpty())
        emit dataChanged(index(0), index(static_cast<int>(m_entries.size()) - 1), {ChosenRole});
    if (changed)
        emit choiceChanged();
}

// The ends may come in either order, and folders between them are skipped. Without `add` the range
// replaces the choice.
void FileChooserModel::chooseRange(int from, int to, bool add) {
    QStringList paths = add ? m_chosen : QStringList();
    for (int row = std::min(from, to); row <= std::max(from, to); ++row) {
        if (isFile(row) && !paths.contains(m_entries.at(row).path))
            paths << m_entries.at(row).path;
    }
    setChoice(paths);
}

void FileChooserModel::click(int row, int modifiers) {
    if (row < 0 || row >= m_entries.size())
        return;
    setCurrentIndex(row);
    // A click on a folder makes it current but leaves the choice and the anchor alone.
    if (!isFile(row))
        return;
    const QString path = m_entries.at(row).path;
    const auto keys = Qt::KeyboardModifiers::fromInt(static_cast<unsigned>(modifiers));
    const bool ctrl = keys.testFlag(Qt::ControlModifier);
    const bool shift = keys.testFlag(Qt::ShiftModifier);
    if (shift) {
        // The anchor is not moved by a shift click, so ranges start again from the same file: with
        // the anchor in row 2, shift on row 5 chooses 2 to 5, and shift on row 3 then 2 to 3. If
        // the anchor is no longer listed, the range is the clicked row alone.
        const int anchor = rowOfPath(m_anchor);
        chooseRange(anchor >= 0 ? anchor : row, row, ctrl);
        return;
    }
    m_anchor = path;
    if (ctrl) {
        QStringList paths = m_chosen;
        // removeAll returns how many it removed; none means the file was not chosen, so it is
        // added.
        if (!paths.removeAll(path))
            paths << path;
        setChoice(paths);
        return;
    }
    setChoice({path});
}

// True means that a file was activated and the choice holds it; opening a folder gives false.
bool FileChooserModel::activate(int row) {
    if (row < 0 || row >= m_entries.size())
        return false;
    if (m_entries.at(row).isFolder) {
        setFolder(m_entries.at(row).path);
        return false;
    }
    setCurrentIndex(row);
    // A file that is already chosen leaves the choice whole, so activating one of several keeps
    // them all.
    if (!m_chosen.contains(m_entries.at(row).path)) {
        m_anchor = m_entries.at(row).path;
        setChoice({m_anchor});
    }
    return true;
}

void FileChooserModel::move(int step, int modifiers) {
    if (m_entries.isEmpty())
        return;
    // Without a current row, a step down starts at the first row and a step up at the last.
    // Otherwise the ends hold: from row 8 of 10, a step of 5 stops at row 9.
    const int row = m_current < 0
                        ? (step > 0 ? 0 : static_cast<int>(m_entries.size()) - 1)
                        : std::clamp(m_current + step, 0, static_cast<int>(m_entries.size()) - 1);
    const auto keys = Qt::KeyboardModifiers::fromInt(static_cast<unsigned>(modifiers));
    // Ctrl alone moves the current row without choosing, which lets toggleCurrent pick separate
    // files by keyboard.
    if (keys.testFlag(Qt::ControlModifier) && !keys.testFlag(Qt::ShiftModifier)) {
        setCurrentIndex(row);
        return;
    }
    // Ctrl is dropped when both keys are held, so the range replaces the choice instead of adding
    // to it.
    click(row, keys.testFlag(Qt::ShiftModifier) ? Qt::ShiftModifier : Qt::NoModifier);
}

void FileChooserModel::toggleCurrent() {
    // With no current row this passes -1, which click ignores.
    click(m_current, Qt::ControlModifier);
}

void FileChooserModel::chooseAll() {
    QStringList paths;
    for (const Entry& entry : std::as_const(m_entries)) {
        if (!entry.isFolder)
            paths << entry.path;
    }
    setChoice(paths);
}

void FileChooserModel::goUp() {
    if (!canGoUp())
        return;
    // Copied because setFolder overwrites m_folder; it also resets the current row, so the row is
    // looked up afterwards in the parent's listing.
    const QString from = m_folder;
    setFolder(QFileInfo(m_folder).path());
    // The folder just left becomes the current row.
    setCurrentIndex(rowOfPath(from));
}

int FileChooserModel::rowOfPath(const QString& path) const {
    if (path.isEmpty())
        return -1;
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).path == path)
            return i;
    }
    return -1;
}

int FileChooserModel::rowOf(const QString& name) const {
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).name == name)
            return i;
    }
    return -1;
}

int FileChooserModel::rowCount(const QModelIndex& parent) const {
    // The list is flat: a valid parent is a row, and rows have no children.
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant FileChooserModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_entries.size())
        return {};
    const Entry& entry = m_entries.at(index.row());
    switch (role) {
    case NameRole:
        return entry.name;
    case PathRole:
        return entry.path;
    case IsFolderRole:
        return entry.isFolder;
    case ChosenRole:
        return !entry.isFolder && m_chosen.contains(entry.path);
    case SizeTextRole:
        return entry.isFolder ? QString() : sizeText(entry.size);
    default:
        return {};
    }
}

QHash<int, QByteArray> FileChooserModel::roleNames() const {
    return {{NameRole, "name"},
            {PathRole, "path"},
            {IsFolderRole, "isFolder"},
            {ChosenRole, "chosen"},
            {SizeTextRole, "sizeText"}};
}

} // namespace tc::ui
