// The connection and configuration record that the windows, the settings
// dialog and the acquisition worker hand each other by value.
#pragma once

#include <QMetaType>
#include <QString>
#include <QtGlobal>

#include <string>

// A plain value type: every holder owns its own copy, and queued signals carry
// copies across threads. It is never written to disk nor sent out of the
// process, so its members keep their natural alignment (packing QString and
// std::string members would only buy misaligned accesses).
// A default-constructed record is neutral: empty strings, zero, false.
struct Settings {
    // Connection, from the start dialog.
    QString portName;
    QString model;
    qint32 baudRate = 0;
    bool intensity = false;  // 3-byte samples with an intensity byte
    bool heartbeat = false;  // power-off protection wanted

    // Module parameters, named after the keys of the device's parameter dump.
    qint32 Period = 0;
    qint32 Pluse = 0;
    qint32 Period2 = 0;  // the dump's second "Period"
    qint32 ALL_Val = 0;
    qint32 Sam_Val = 0;
    qint32 Exp_Add_Val = 0;
    qint32 Exp_Val = 0;
    qint32 ValThred = 0;
    qint32 Offset_PositionToDisatance = 0;
    qint32 AngleCorrectForRunPositive = 0;
    bool AngleCorrectForRunInversion = false;
    quint8 Output2K4K5K = 0;  // combo box index
    bool AgeingTestingFlag = false;
    bool Flag_SN_Deal = false;
    QString CentroidCorrect;
    quint8 SanDataProcol = 0;  // combo box index
    quint8 SET_BaudRate = 0;   // combo box index
    bool Flag_GN_Deal = false;
    qint32 UpThFor153600_Val = 0;
    qint32 UpThFor115200_Val = 0;
    qint32 UpThFor230400_Val = 0;
    bool PwrOnUpThresholdAdj = false;
    bool FlagAngleCorrectForDistance = false;
    qint32 DownThresholdFor115200_Val = 0;
    qint32 AgeingTestNumOfTimeStep = 0;
    qint32 AgeingTestNumForReturnTimeStep = 0;

    // Base parameters.
    bool AutoSPD = false;
    bool LowPWR = false;
    qint32 DefaultSPD = 0;
    qint32 WorkTHR = 0;
    qint32 WorkAD = 0;
    qint32 IspTHR = 0;
    qint32 IspAD = 0;
    qint32 MotorPUL = 0;
    qint32 MotorAD = 0;
    bool MotorDIR = false;
    quint8 SampFreq = 0;  // combo box index
    bool ScanMode = false;
    QString SerialNUM;  // 16 digits, first one non-zero

    // Firmware page and the device's version bytes.
    QString firmwareModel;
    QString firmwareVersion;  // "v%1.%2.%3"
    QString firmwarePath;
    quint8 firmwareMajor = 0;
    quint8 firmwareMinor = 0;  // minor * 10 + patch
    quint8 hardwareVersion = 0;

    // Flash-runner options.
    qint32 pageCount = 0;  // 0 = derived from the operation's range
    qint32 startPage = 0;
    qint32 massErase = 0;
    qint32 skipErase = 0;
    bool verify = false;
    qint32 retryCount = 0;
    bool execute = false;
    quint32 executeAddress = 0;  // 0 = the device's flash start
    bool initBootloader = false;
    bool resetAfter = false;
    quint32 startAddress = 0;
    quint32 length = 0;
    std::string imageFile;

    // Firmware images of an upgrade (8-bit paths).
    std::string pImagePath;
    bool pImagePending = false;
    std::string mImagePath;
    bool mImagePending = false;

    // Proxy choices of the update page: kept, never applied to a download.
    quint8 proxyType = 0;  // 0 none, 1 system, 2 custom
    QString proxyHost;
    quint16 proxyPort = 0;
    QString proxyUser;
    QString proxyPassword;

    qint32 bootloaderBaud = 0;

    // The values the settings dialog starts its live copy with: neutral,
    // except for the flash runner's three retries, execute and bootloader
    // wake-up.
    static Settings dialogDefaults();
};

Q_DECLARE_METATYPE(Settings)
