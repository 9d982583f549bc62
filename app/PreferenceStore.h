// The program's stored preferences: the main window writes them, the start
// dialog reads them back (and keeps its language and skin when a probe gives
// up). Qt's native settings of organisation "KALMERO" and application
// "FENWIX", user scope.
#pragma once

#include <QString>

class PreferenceStore {
public:
    static constexpr const char* kOrganisation = "KALMERO";
    static constexpr const char* kApplication = "FENWIX";

    static constexpr const char* kIndexKey = "index";
    static constexpr const char* kPortKey = "port";
    static constexpr const char* kHeartbeatKey = "heartbeat";
    static constexpr const char* kLanguageKey = "language";
    static constexpr const char* kSkinKey = "skin";

    // The model the model list starts at while no index is stored (a first
    // run), by its item text, e.g. "M7"; scripts/run.sh names the emulator's.
    static constexpr const char* kDefaultModelVariable = "KALMERO_DEFAULT_MODEL";

    static constexpr const char* kChinese = "Chinese";
    static constexpr const char* kEnglish = "English";
    static constexpr const char* kDarkBlack = "darkblack";
    static constexpr const char* kLightBlue = "lightblue";

    // What the start dialog reads; the protection choice is never read back.
    struct Choices {
        int index = 0;
        QString port;
        QString language = kChinese;
        QString skin = kLightBlue;
    };

    // Absent keys give the defaults above (an absent index the model of
    // kDefaultModelVariable when it names one); the values are as stored.
    static Choices read();

    static void write(int index, const QString& port, bool heartbeat, const QString& language,
                      const QString& skin);

    // Only the language and the skin: what the start dialog keeps of its
    // choices when the program ends without reaching the main window.
    static void writeLook(const QString& language, const QString& skin);
};
