// The settings key in the current user's registry hive, through QSettings' native format:
// HKEY_CURRENT_USER\Software\Kestrane\Vorlen, integers and flags as DWORD values.
#include <QStringList>

#include "qt_settings_store.h"

namespace vorlen {
namespace {

const char kParent[] = "HKEY_CURRENT_USER\\Software\\Kestrane";
const char kKey[] = "HKEY_CURRENT_USER\\Software\\Kestrane\\Vorlen";

} // namespace

QtSettingsStore::QtSettingsStore() : settings_(std::make_unique<QSettings>(kKey, QSettings::NativeFormat)) {}

bool QtSettingsStore::OpenKey(bool create) {
    // QSettings creates the key when it first writes a value.
    if (create) return true;
    return QSettings(kParent, QSettings::NativeFormat).childGroups().contains("Vorlen", Qt::CaseInsensitive);
}

int32_t QtSettingsStore::ReadInteger(const std::string &name) {
    QString key = QString::fromStdString(name);
    if (!settings_->contains(key)) throw SettingsError("Invalid data type for '" + name + "': the value is missing");
    // A DWORD comes back as a number; text, binary and other types are the wrong type.
    QVariant value = settings_->value(key);
    if (value.typeId() != QMetaType::Int && value.typeId() != QMetaType::UInt)
        throw SettingsError("Invalid data type for '" + name + "'");
    return static_cast<int32_t>(value.toUInt());
}

void QtSettingsStore::WriteInteger(const std::string &name, int32_t value) {
    // An int becomes a DWORD; -1 is stored as 0xFFFFFFFF and read back as -1.
    settings_->setValue(QString::fromStdString(name), static_cast<int>(value));
}

} // namespace vorlen
