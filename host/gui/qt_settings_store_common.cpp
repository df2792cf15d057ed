// What the settings key does the same way in the INI file and in the registry.
#include <QStringList>
#include <QVariant>

#include "qt_settings_store.h"

namespace vorlen {

bool QtSettingsStore::HasValue(const std::string &name) { return settings_->contains(QString::fromStdString(name)); }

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
