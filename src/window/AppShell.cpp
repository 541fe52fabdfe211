#include "AppShell.h"

#include "core/logs/Errors.h"

#include <QApplication>
#include <QFont>
#include <QLibraryInfo>
#include <QMessageBox>
#include <QTimer>
#include <QTranslator>
#include <chrono>
#include <thread>

// Non-blocking on purpose: a persistent error reported at every tick must not nest one more
// event loop per tick, and the timers go on behind the box. A fault that persists (a log file
// gone, a full disk) reports the same text every minute: one open box of it is enough.
void OpenErrorMessageBox(const QString &text) {
    for (QWidget *window : QApplication::topLevelWidgets()) {
        const auto *open = qobject_cast<QMessageBox *>(window);
        if (open && open->isVisible() && open->windowTitle() == QStringLiteral("Kalvora") &&
            open->text() == text)
            return;
    }
    auto *box = new QMessageBox(QMessageBox::Critical, QStringLiteral("Kalvora"), text,
                                QMessageBox::Ok);
    box->setTextFormat(Qt::PlainText); // a cell's "<b>5</b>" is shown as typed
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->show();
}

std::function<void(const QString &text)> ErrorBoxHook = OpenErrorMessageBox;

void ShowErrorBox(const QString &message) { ErrorBoxHook(ErrorBoxText(message)); }

void RunHandler(const std::function<void()> &handler) {
    try {
        handler();
    } catch (const KalvoraError &error) {
        ShowErrorBox(error.message());
    } catch (const std::exception &error) {
        ShowErrorBox(QString::fromLocal8Bit(error.what()));
    }
}

void SwitchOn(QTimer *timer) {
    if (!timer->isActive())
        timer->start();
}

void SwitchOff(QTimer *timer) { timer->stop(); }

void InstallFontSubstitutes() {
    QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("Tahoma"), QStringLiteral("Liberation Sans"));
}

namespace {

// Qt's Russian catalogue leaves the standard button "OK" in Latin letters; the windows write
// it in Cyrillic ones, as the rest of their words. Asked before the catalogue; anything else
// it does not know, so the catalogue answers.
class StandardButtonWords : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override {
        if (qstrcmp(context, "QPlatformTheme") == 0 && qstrcmp(sourceText, "OK") == 0)
            return QStringLiteral("ОК");
        return {};
    }
};

} // namespace

void InstallToolkitTranslations() {
    const QString name = QStringLiteral("kalvora-toolkit-translations");
    QCoreApplication *application = QCoreApplication::instance();
    if (application->findChild<QTranslator *>(name, Qt::FindDirectChildrenOnly))
        return;
    auto *catalogue = new QTranslator(application);
    catalogue->setObjectName(name);
    if (catalogue->load(QStringLiteral("qtbase_ru"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(catalogue);
    else
        delete catalogue;
    // Installed last, so asked first.
    QCoreApplication::installTranslator(new StandardButtonWords(application));
}

void BlockFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
