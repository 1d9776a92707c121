#include "kit/base/SaveFile.h"

#include <QFile>
#include <QSaveFile>

namespace trellmoor {

SaveFileError::SaveFileError(std::filesystem::path file_, std::string reason_)
    : Error(file_.string() + ": " + reason_), file(std::move(file_)), reason(std::move(reason_)) {}

void SaveFile::write(const std::filesystem::path& file, std::string_view bytes) {
    QSaveFile out(QFile::decodeName(file.c_str()));
    out.setDirectWriteFallback(false);
    if (!out.open(QIODevice::WriteOnly))
        throw SaveFileError(file, out.errorString().toStdString());
    qint64 written = 0;
    while (written < static_cast<qint64>(bytes.size())) {
        const qint64 n = out.write(bytes.data() + written, static_cast<qint64>(bytes.size()) - written);
        if (n <= 0) {
            const std::string reason = out.errorString().toStdString();
            out.cancelWriting();
            throw SaveFileError(file, reason);
        }
        written += n;
    }
    if (!out.commit())
        throw SaveFileError(file, out.errorString().toStdString());
}

} // namespace trellmoor
