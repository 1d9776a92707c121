/*
 * Carries out what the window's controls ask for and supplies the desktop and file dialog services
 * behind it. ModelWindowActions passes most requests on to the model, reaches the file manager and
 * document viewer through the model's desktop(), and leaves the update notice to its own Updater.
 * Paths pass between std::filesystem and Qt through QFile's name encoding in both directions.
 * WindowFileDialogs remembers the folder of the last accepted save, which a later save dialog can
 * open in.
 */
#include "app/window/WindowActions.h"

#include "kit/base/Resources.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

namespace trellmoor {

namespace fs = std::filesystem;

namespace {

QUrl fileUrl(const fs::path& path) {
    // fromLocalFile takes the text as a path and not as a URL, so the # in "a#b.mov" stays part of
    // the name instead of starting a fragment.
    return QUrl::fromLocalFile(QFile::decodeName(QByteArray::fromStdString(path.string())));
}

fs::path localPath(const QString& file) {
    return fs::path(QFile::encodeName(file).toStdString());
}

QWidget* dialogParent() {
    // Asked anew for each dialog, since the active window changes. It is null when none of the
    // application's windows is active, and the dialog then has no parent.
    return QApplication::activeWindow();
}

} // namespace

std::optional<fs::path> helpDocument(const std::optional<fs::path>& resources, const std::string& name) {
    if (!resources)
        return std::nullopt;
    fs::path licenses = *resources / "licenses";
    // With an error code a folder that cannot be examined counts as absent instead of throwing.
    std::error_code error;
    if (!fs::exists(licenses, error))
        return std::nullopt;
    return licenses / name;
}

// ---- FileManagerDesktop

void FileManagerDesktop::reveal(const fs::path& file) {
    QUrl url = fileUrl(file);
    QUrl folder = fileUrl(file.parent_path());
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        QDesktopServices::openUrl(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and then a startup ID, so even one file travels as a list.
    // FullyEncoded percent-encodes spaces and other characters a URI may not hold.
    call << QStringList{url.toString(QUrl::FullyEncoded)} << QString();
    // The answer comes later; without a file manager on the bus the folder opens instead.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000), qApp);
    // The handler keeps a copy of the folder and nothing of this object, which may be gone when
    // the answer arrives. A call left unanswered for 5000 ms also ends here, as an error.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp,
                     [folder](QDBusPendingCallWatcher* done) {
                         if (done->isError())
                             QDesktopServices::openUrl(folder);
                         // Deleted later because the watcher is still sending the signal that runs
                         // this handler.
                         done->deleteLater();
                     });
}

void FileManagerDesktop::openDocument(const fs::path& file) {
    QDesktopServices::openUrl(fileUrl(file));
}

// ---- WindowFileDialogs

std::vector<fs::path> WindowFileDialogs::chooseFilesToOpen() {
    QStringList files = QFileDialog::getOpenFileNames(
        dialogParent(), QStringLiteral("Add Files"), QString(),
        QStringLiteral("Movies (*.mp4 *.mov *.m4v *.mxf *.webm *.mpg *.mpeg *.avi *.mkv);;All Files (*)"));
    // Stays empty when the dialog is cancelled.
    std::vector<fs::path> chosen;
    for (const QString& file : files)
        chosen.push_back(localPath(file));
    return chosen;
}

std::optional<fs::path> WindowFileDialogs::chooseFileToOpen(const OpenRequest& request) {
    const QString chosen = QFileDialog::getOpenFileName(
        dialogParent(), QString::fromStdString(request.message),
        QFile::decodeName(QByteArray::fromStdString(request.folder.string())), openFilter(request));
    if (chosen.isEmpty())
        return std::nullopt;
    return localPath(chosen);
}

namespace {

// "PDF document (*.pdf)"
QString kindFilter(const std::string& kind, const std::vector<std::string>& extensions) {
    // Qt wants the patterns separated by spaces: "scc" and "srt" under the kind "Captions" become
    // "Captions (*.scc *.srt)".
    QStringList patterns;
    for (const auto& extension : extensions)
        patterns << QStringLiteral("*.") + QString::fromStdString(extension);
    return QString::fromStdString(kind) + QStringLiteral(" (") + patterns.join(' ') + QStringLiteral(")");
}

} // namespace

QString openFilter(const OpenRequest& request) {
    return kindFilter(request.kind, request.extensions) + QStringLiteral(";;All files (*)");
}

QString saveFilter(const SaveRequest& request) {
    // Without this case the filter would have empty brackets and no pattern to match.
    if (request.extensions.empty())
        return QStringLiteral("All Files (*)");
    return kindFilter(request.kind, request.extensions);
}

fs::path saveFolder(const SaveRequest& request, const std::optional<fs::path>& lastFolder) {
    std::error_code error;
    // A bare name such as "a.mov" has an empty parent path, which is no directory, so the choice
    // falls through to the last folder.
    if (request.beside && fs::is_directory(request.beside->parent_path(), error))
        return request.beside->parent_path();
    if (lastFolder && fs::is_directory(*lastFolder, error))
        return *lastFolder;
    return localPath(QDir::homePath());
}

std::optional<fs::path> WindowFileDialogs::chooseSaveLocation(const SaveRequest& request) {
    const fs::path folder = saveFolder(request, lastFolder_);
    // Given a path that ends in a file name, the dialog opens in its folder with the name filled
    // in.
    QFileDialog dialog(dialogParent(), QString(),
                       QFile::decodeName(QByteArray::fromStdString((folder / request.defaultName).string())),
                       saveFilter(request));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    if (!request.extensions.empty())
        dialog.setDefaultSuffix(QString::fromStdString(request.extensions.front()));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    // Qt adds the default suffix only to a name that has no suffix at all; a name such as "take.2"
    // is left for withExtension to settle.
    fs::path chosen = withExtension(localPath(dialog.selectedFiles().first()), request);
    // Reached only after an accepted choice, so a cancelled dialog leaves the remembered folder
    // alone.
    lastFolder_ = chosen.parent_path();
    return chosen;
}

// ---- Updater

const char* Updater::message() {
    return "Trellmoor is updated through your system's package manager.";
}

void Updater::checkNow(QWidget* parent) {
    QMessageBox::information(parent, QStringLiteral("Check for Updates"), QString::fromUtf8(message()));
}

// ---- ModelWindowActions

ModelWindowActions::ModelWindowActions(AppModel& model, QWidget* window) : model_(model), window_(window) {}

void ModelWindowActions::add(const std::vector<fs::path>& urls) {
    model_.add(urls);
}

void ModelWindowActions::presentOpenPanel() {
    model_.presentOpenPanel();
}

void ModelWindowActions::reveal(const fs::path& file) {
    model_.desktop().reveal(file);
}

void ModelWindowActions::exportReviewPDF(PDFScope scope) {
    model_.exportReviewPDF(scope);
}

void ModelWindowActions::saveReport() {
    model_.saveReport();
}

void ModelWindowActions::exportMarkers(MarkerExport::Format format) {
    model_.exportMarkers(format);
}

void ModelWindowActions::openDocument(const std::string& name) {
    // Without a "licenses" folder there is no document and the request ends here without a
    // message.
    if (auto document = helpDocument(Resources::folder(), name))
        model_.desktop().openDocument(*document);
}

void ModelWindowActions::checkForUpdates() {
    // window_ turns null if the window is destroyed first; the message box then has no parent.
    updater_.checkNow(window_);
}

} // namespace trellmoor
