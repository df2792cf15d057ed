#include "qt_settings_store.h"

#include <QFileInfo>

namespace vorlen {

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, "Kestrane", "Vorlen")) {}

bool QtSettingsStore::OpenKey(bool create) {
    // The INI file is the key: it exists once a close has written it.
    return create || QFileInfo::exists(settings_->fileName());
}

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

} // namespace vorlen
