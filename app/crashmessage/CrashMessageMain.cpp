// Shows the crash message box for a program that has crashed. The crashed
// process cannot use widgets inside its signal handler, so it starts this
// program with the already translated texts:
//   orvilune-crash-message <title> <text> <details> <code> <address>
// where details holds %1 for the code and %2 for the address.
#include <QApplication>
#include <QMessageBox>

int main(int argc, char* argv[])
{
    if (argc != 6)
        return 2;
    QApplication app(argc, argv);
    const QString title = QString::fromUtf8(argv[1]);
    const QString text = QString::fromUtf8(argv[2])
                         + QString::fromUtf8(argv[3]).arg(QString::fromUtf8(argv[4]),
                                                          QString::fromUtf8(argv[5]));
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok);
    return 0;
}
