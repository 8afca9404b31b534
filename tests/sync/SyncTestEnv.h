// Set-up of the engine tests: the conversion tests' database and store,
// plus runs of the note kind and views and changes of both sides. Outlook
// items are named by their entry identifiers and folders by theirs (empty:
// the notes folder).
#pragma once

#include "ConvertTestEnv.h"
#include "Note.h"
#include "NoteSync.h"
#include "OutlSyncInfo.h"

// Readable failures.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

class SyncTest : public ConvertTest {
protected:
    using ConvertTest::ConvertTest;
    void TearDown() override;

    // One run of the note kind against the folder; the kind and its
    // change-list rows stay until the next run.
    TKindCounts Run(const QByteArray& folderID = QByteArray());
    // Applies the rows of the last run and stores the notes, as a run does
    // after the user confirmed the change list.
    void Apply();

    // A stored PIM note of account 1; returns its id.
    int64_t AddPIMNote(const QString& title, const QString& text);
    // The stored note as "title|first tab", empty when it is not live.
    QString PIMNote(int64_t id);
    int PIMNoteCount();
    // Changes a stored note's title; its LastChanged becomes `changed`
    // (local), or now when that is 0.
    void ChangePIMNote(int64_t id, const QString& title, TDateTime changed = 0);

    // Records of the folder, and the time one was last written (local).
    int RecordCount(const QByteArray& folderID = QByteArray());
    TDateTime RecordTime(int64_t idLocal, const QByteArray& folderID = QByteArray());
    // The Outlook item the PIM note is linked to; empty when none.
    QByteArray OutlookNoteOf(int64_t idLocal, const QByteArray& folderID = QByteArray());
    // Gives an Outlook note another body, changed `seconds` after the
    // record of `idLocal` was written.
    void ChangeOutlookNote(const QByteArray& id, int64_t idLocal, const QString& body,
                           double seconds);
    // The Outlook note bodies of the folder, sorted.
    QStringList OutlookBodies(const QByteArray& folderID = QByteArray());

    TSyncOptions options;
    std::unique_ptr<TNoteSync> kind;
    TSyncChangeList rows;

private:
    const QByteArray& FolderOr(const QByteArray& folderID) const {
        return folderID.isEmpty() ? notesID : folderID;
    }
};

// Cancels the running status once the store has told of `count` new
// messages; the status of the test's thread runs while the object lives.
class TCancelAfterCreated {
public:
    TCancelAfterCreated(TMsgStore& store, int count);
    ~TCancelAfterCreated();
    TCancelAfterCreated(const TCancelAfterCreated&) = delete;
    TCancelAfterCreated& operator=(const TCancelAfterCreated&) = delete;

private:
    IMsgStore* FStore;
    ULONG FConnection = 0;
    int FCreated = 0;
};
