// Set-up of the engine tests: the conversion tests' database and in-memory
// store, plus runs of the note kind and views of both sides.
#pragma once

#include "ConvertTestEnv.h"
#include "Note.h"
#include "NoteSync.h"
#include "OutlSyncInfo.h"

class SyncTest : public ConvertTest {
protected:
    void TearDown() override;

    // One run of the note kind against `folder` (the notes folder when
    // null); the kind and its change-list rows stay until the next run.
    TKindCounts Run(TMemFolder* folder = nullptr);
    // Applies the rows of the last run and stores the notes, as a run does
    // after the user confirmed the change list.
    void Apply();

    // A stored PIM note of account 1; returns its id.
    int64_t AddPIMNote(const QString& title, const QString& text);
    // The stored note as "title|first tab", empty when it is not live.
    QString PIMNote(int64_t id);
    int PIMNoteCount();
    // Changes a stored note's title (its LastChanged becomes now).
    void ChangePIMNote(int64_t id, const QString& title);

    // Rows of the folder and the time they were last written (local).
    int RecordCount(TMemFolder* folder = nullptr);
    TDateTime RecordTime(int64_t idLocal, TMemFolder* folder = nullptr);
    // An Outlook note changed `seconds` after its record was written.
    void ChangeOutlookNote(TMemMessage* message, int64_t idLocal, const QString& body,
                           double seconds);
    TMemMessage* OutlookNoteOf(int64_t idLocal, TMemFolder* folder = nullptr);

    // Lets the clock move so that a later stamp differs from an earlier one.
    static void Tick();

    TSyncOptions options;
    std::unique_ptr<TNoteSync> kind;
    TSyncChangeList rows;
};
