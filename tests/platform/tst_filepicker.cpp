/*
 * Checks the file picker against a real QFileDialog shown offscreen. It covers the name filter
 * built from a list of extensions and the extension test on paths. It also checks that chooseFile
 * calls its callback exactly once, with the chosen path on accept or nothing on cancel, and then
 * closes the dialog.
 */
#include "platform/filepicker_dialog.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

// The file dialog behind the picker, offscreen, answered as a user would.
class TestFilePicker : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Each extension appears in lower and upper case after the label; no extensions give an empty
    // filter, which offers any file.
    void nameFilterOffersEachExtensionInBothCases_data()
    {
        QTest::addColumn<QStringList>("extensions");
        QTest::addColumn<QString>("filter");
        QTest::newRow("sounds") << QStringList{"wav", "oga"} << "Sound files (*.wav *.WAV *.oga *.OGA)";
        QTest::newRow("any file") << QStringList() << "";
    }

    void nameFilterOffersEachExtensionInBothCases()
    {
        QFETCH(QStringList, extensions);
        QFETCH(QString, filter);
        QCOMPARE(DialogFilePicker::nameFilter({"Choose", extensions, "Sound files"}), filter);
    }

    // The match ignores case and looks only at the last name's suffix: a name that is just "wav"
    // has none, and a folder's suffix does not count.
    void hasExtension_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("lower case") << "/a/b.wav" << true;
        QTest::newRow("upper case") << "/a/B.WAV" << true;
        QTest::newRow("other") << "/a/b.txt" << false;
        QTest::newRow("extension only inside the name") << "/a/wav" << false;
        QTest::newRow("folder named like a sound") << "/a.wav/b" << false;
    }

    void hasExtension()
    {
        QFETCH(QString, path);
        QFETCH(bool, accepted);
        QCOMPARE(FilePicker::hasExtension(path, {"wav", "oga"}), accepted);
    }

    void dialogAnswersOnce_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("a file chosen") << true;
        QTest::newRow("cancelled") << false;
    }

    void dialogAnswersOnce()
    {
        QFETCH(bool, accept);
        QTemporaryDir folder;
        const QString file = folder.filePath("Door Bell.wav");
        // The file must exist, since the dialog accepts only an existing file.
        QFile(file).open(QIODevice::WriteOnly);

        DialogFilePicker picker;
        QList<std::optional<QString>> answers;
        picker.chooseFile({"Choose a sound file for Question", {"wav"}, "Sound files"},
                          [&answers](std::optional<QString> path) { answers.append(path); });
        QFileDialog* dialog = nullptr;
        // The dialog appears through the event loop, so the search is retried.
        QTRY_VERIFY((dialog = findDialog()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Choose a sound file for Question"));
        QCOMPARE(dialog->fileMode(), QFileDialog::ExistingFile);
        QVERIFY(dialog->isModal());
        // Nothing is answered while the dialog is still open.
        QCOMPARE(answers.size(), 0);
        if (accept) {
            dialog->setDirectory(folder.path());
            dialog->selectFile(file);
            static_cast<QDialog*>(dialog)->accept();   // QFileDialog checks the selection first
        } else {
            dialog->reject();
        }
        QTRY_COMPARE(answers.size(), 1);
        QCOMPARE(answers.first(), accept ? std::optional<QString>(file) : std::nullopt);
        // The dialog is gone once it has answered.
        QTRY_VERIFY(!findDialog());
    }

private:
    // Returns the first visible QFileDialog among the top-level widgets, or null.
    static QFileDialog* findDialog()
    {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QFileDialog*>(widget); dialog && dialog->isVisible())
                return dialog;
        }
        return nullptr;
    }
};

// QTEST_MAIN builds a QApplication, which the widgets need.
QTEST_MAIN(TestFilePicker)
#include "tst_filepicker.moc"
