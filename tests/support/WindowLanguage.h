// The language of the window a text is shown in, for as long as the object
// lives: the Chinese window shows the source texts; the English one has the
// program's English catalogue installed.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QTranslator>

enum class WindowLanguage { Chinese, English };

// A text as one window shows it.
struct WindowText {
    WindowLanguage language;
    const char* text;
};

// The reason the program gives for a write past a FileSizeLimit (EFBIG), in
// each window.
inline const WindowText kFileTooLargeReasons[] = {
    {WindowLanguage::Chinese, "文件超出了系统允许的大小"},
    {WindowLanguage::English, "the file is larger than the system allows"},
};

class ScopedWindowLanguage {
public:
    explicit ScopedWindowLanguage(WindowLanguage language)
    {
        if (language == WindowLanguage::Chinese)
            return;
        installed_ = translator_.load(QStringLiteral(":/english.qm")) && QCoreApplication::installTranslator(&translator_);
        ok_ = installed_;
    }
    ~ScopedWindowLanguage()
    {
        if (installed_)
            QCoreApplication::removeTranslator(&translator_);
    }
    ScopedWindowLanguage(const ScopedWindowLanguage&) = delete;
    ScopedWindowLanguage& operator=(const ScopedWindowLanguage&) = delete;

    bool ok() const { return ok_; }

private:
    QTranslator translator_;
    bool installed_ = false;
    bool ok_ = true;
};
