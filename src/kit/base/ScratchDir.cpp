/*
 * Makes a uniquely named folder with QTemporaryDir, which removes it when destroyed.
 */
#include "kit/base/ScratchDir.h"

#include "kit/base/Error.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace trellmoor {

ScratchDir::ScratchDir(const std::string& prefix)
    : dir_(std::make_unique<QTemporaryDir>(QDir::tempPath() + "/" + QString::fromStdString(prefix) + "-XXXXXX")) {
    if (!dir_->isValid())
        throw Error("Could not make a working folder in " + QDir::tempPath().toStdString() + ": " +
                    dir_->errorString().toStdString());
    path_ = std::filesystem::path(QFile::encodeName(dir_->path()).toStdString());
}

// Defaulted here, where QTemporaryDir is a complete type, because unique_ptr cannot delete an
// incomplete one.
ScratchDir::~ScratchDir() = default;

} // namespace trellmoor
