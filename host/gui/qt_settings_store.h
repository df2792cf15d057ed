// The settings key: an INI file of QSettings (organisation "Kestrane", application "Vorlen"), or on
// Windows the registry key HKEY_CURRENT_USER\Software\Kestrane\Vorlen (qt_settings_store_win32.cpp).
#pragma once

#include <QSettings>
#include <QStringList>
#include <memory>

#include "settings.h"

namespace vorlen {

class QtSettingsStore : public SettingsStore {
public:
    QtSettingsStore();
    bool OpenKey(bool create) override;
    bool HasValue(const std::string &name) override;
    int32_t ReadInteger(const std::string &name) override;
    void WriteInteger(const std::string &name, int32_t value) override;
    void DeleteValue(const std::string &name) override;
    // A list of texts under `name` (the open dialog's folders): empty when missing or of
    // another type. Written only by the window, beside the integers of the settings.
    QStringList ReadTexts(const QString &name) const;
    void WriteTexts(const QString &name, const QStringList &texts);
    // Writes pending values to the file.
    void Sync();
    QString FileName() const;

private:
    std::unique_ptr<QSettings> settings_;
};

} // namespace vorlen
