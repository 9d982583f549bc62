/*
 * Helpers for benchmarks: one reads the process's resident memory from the proc file system, the
 * other builds a hook that fills in and accepts the start dialog.
 */
#include "BenchProgram.h"

#include "SelectUI.h"
#include "ui_SelectUI.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QMessageBox>
#include <QTimer>

#include <unistd.h>

#include <cstdio>

long residentKiB()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    if (fields.size() < 2)
        return -1;
    // The second field counts pages: 2500 pages of 4096 bytes give 10000 KiB.
    return fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024);
}

std::function<void(SelectUI&)> acceptStartDialog(const QString& port)
{
    return [port](SelectUI& select) {
        select.setPrompt([](QMessageBox& box) {
            std::fprintf(stderr, "start dialog asks: %s\n", qPrintable(box.text()));
            return int(QMessageBox::Yes);
        });
        select.ui->portcomboBox->setCurrentText(port);
        select.setModelName(QStringLiteral("M7"));
        // The click comes from the event loop, after the hook has returned.
        QTimer::singleShot(0, &select, [&select] { select.ui->okBtn->click(); });
    };
}
