/*
 * Reads and writes the stored preferences through a QSettings object that lives for one call and
 * saves its changes when destroyed. Both writers share putLook() for the language and the skin.
 */
#include "PreferenceStore.h"

#include "PrivateSettingsFile.h"
#include "ModelTable.h"

#include <QSettings>

#include <algorithm>

namespace {

QString key(const char* name)
{
    return QString::fromLatin1(name);
}

void putLook(QSettings& store, const QString& language, const QString& skin)
{
    store.setValue(key(PreferenceStore::kLanguageKey), language);
    store.setValue(key(PreferenceStore::kSkinKey), skin);
}

}  // namespace

PreferenceStore::Choices PreferenceStore::read()
{
    QSettings store(key(kOrganisation), key(kApplication));
    Choices choices;
    // An unset or unknown name gives -1, which becomes 0, the first model; "M7" gives 4. A stored
    // index takes precedence and is returned without a range check.
    const int defaultIndex = ModelTable::indexForName(qEnvironmentVariable(kDefaultModelVariable));
    choices.index = store.value(key(kIndexKey), std::max(defaultIndex, 0)).toInt();
    choices.port = store.value(key(kPortKey), QString()).toString();
    choices.language = store.value(key(kLanguageKey), key(kChinese)).toString();
    choices.skin = store.value(key(kSkinKey), key(kLightBlue)).toString();
    return choices;
}

void PreferenceStore::write(int index, const QString& port, bool heartbeat, const QString& language,
                            const QString& skin)
{
    QSettings store(key(kOrganisation), key(kApplication));
    // Comes before the first setValue(), so that the values go into a file whose access has
    // already been restricted.
    PrivateSettingsFile::prepare(store.fileName());
    store.setValue(key(kIndexKey), index);
    store.setValue(key(kPortKey), port);
    store.setValue(key(kHeartbeatKey), heartbeat);
    putLook(store, language, skin);
}

void PreferenceStore::writeLook(const QString& language, const QString& skin)
{
    QSettings store(key(kOrganisation), key(kApplication));
    PrivateSettingsFile::prepare(store.fileName());
    // The stored index, port and heartbeat keep their values.
    putLook(store, language, skin);
}
