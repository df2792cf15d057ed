#include "qt_settings_store.h"

#include <QFileInfo>

namespace vorlen {

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kestrane", "Vorlen")) {}

bool QtSettingsStore::OpenKey(bool create) {
    // The INI file is the key: it exists once a close has written it.
    return create || QFileInfo::exists(settings_->fileName());
}

bool QtSettingsStore::HasValue(const std::string &name) { return settings_->contains(QString::fromStdString(name)); }

int32_t QtSettingsStore::ReadInteger(const std::string &name) {
    QString key = QString::fromStdString(name);
    if (!settings_->contains(key)) throw SettingsError("Invalid data type for '" + name + "': the value is missing");
    QVariant value = settings_->value(key);
    int32_t result = 0;
    if (value.typeId() != QMetaType::QString || !ParseInt32(value.toString().toStdString(), result))
        throw SettingsError("Invalid data type for '" + name + "'");
    return result;
}

void QtSettingsStore::WriteInteger(const std::string &name, int32_t value) {
    // Stored as decimal text, which is how the INI file holds an integer.
    settings_->setValue(QString::fromStdString(name), QString::number(value));
}

void QtSettingsStore::DeleteValue(const std::string &name) { settings_->remove(QString::fromStdString(name)); }

QStringList QtSettingsStore::ReadTexts(const QString &name) const {
    const QVariant value = settings_->value(name);
    if (value.typeId() == QMetaType::QStringList) return value.toStringList();
    if (value.typeId() == QMetaType::QString) return QStringList{value.toString()}; // a list of one
    return {};
}

void QtSettingsStore::WriteTexts(const QString &name, const QStringList &texts) { settings_->setValue(name, texts); }

void QtSettingsStore::Sync() { settings_->sync(); }

QString QtSettingsStore::FileName() const { return settings_->fileName(); }

} // namespace vorlen
