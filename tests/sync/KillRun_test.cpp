// Whole runs of the program killed at a random moment, and then run again to
// the end: first runs into a new file and runs with changes on both sides,
// with many notes created at the same moment and some with equal content.
// After the run that follows a kill, every note must be linked to its own
// copy, none may be there twice and none may be lost.
//
// ORVA_KILL_TRIALS sets the kills per kind of run (a longer hunt by hand),
// ORVA_KILL_SEED the random moments.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <csignal>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "ConvertTestEnv.h"
#include "MAPIError.h"
#include "MAPIProps.h"
#include "MAPISession.h"
#include "Note.h"
#include "NoteConversion.h"
#include "OutlItemInfo.h"
#include "OutlSyncInfo.h"
#include "mapi/MapiGuids.h"
#include "mapi/MapiPtr.h"
#include "schema/Schema.h"

namespace {

constexpr int kGroups = 8;
constexpr int kGroupSize = 25;    // notes created at one moment
constexpr int kEqualInGroup = 4;  // of them with equal content

int Trials() {
    bool ok = false;
    const int trials = qEnvironmentVariableIntValue("ORVA_KILL_TRIALS", &ok);
    return ok && trials > 0 ? trials : 3;
}

// What one side holds: per PIM id (or Outlook entry ID string) the note's
// content as it travels, and for Outlook the link it carries.
struct TOutlookNote {
    QString Content;
    TOrvaLink Link;
};

class KillRunTest : public ConvertTest {
protected:
    KillRunTest() : ConvertTest(skNone) {}  // the program and the checks open the files
    void SetUp() override {
        ConvertTest::SetUp();
        db.reset();  // the program attaches the file itself, alone
        ASSERT_TRUE(dir.isValid());
        const QString config = dir.path() + "/config";
        QDir().mkpath(config);
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        env = QProcessEnvironment::systemEnvironment();
        env.insert("HOME", dir.path());
        env.insert("XDG_CONFIG_HOME", config);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        bool seeded = false;
        const unsigned seed = qEnvironmentVariableIntValue("ORVA_KILL_SEED", &seeded);
        random.seed(seeded ? seed : std::random_device{}());
        RecordProperty("seed", std::to_string(seeded ? seed : 0));
    }
    void TearDown() override {
        while (MAPIStartCount() > 0) StopMAPI(true);
        ConvertTest::TearDown();
    }

    // One run of the program; with killAfterMs >= 0 it is killed then.
    // Returns the exit code (-1 when killed) and its output.
    int RunProgram(const QString& orva, const QString& pst, int killAfterMs, QString* output) {
        QProcess run;
        run.setProcessEnvironment(env);
        run.setProcessChannelMode(QProcess::MergedChannels);
        run.start(ORVA_PROGRAM, {"sync", "--database", orva, "--pst", pst, "--kinds", "notes"});
        EXPECT_TRUE(run.waitForStarted());
        if (killAfterMs >= 0) {
            if (!run.waitForFinished(killAfterMs)) {
                ::kill(static_cast<pid_t>(run.processId()), SIGKILL);
                run.waitForFinished(30000);
                if (output) *output = QString::fromLocal8Bit(run.readAll());
                return -1;
            }
        } else {
            run.waitForFinished(300000);
        }
        if (output) *output = QString::fromLocal8Bit(run.readAll());
        return run.exitStatus() == QProcess::NormalExit ? run.exitCode() : -1;
    }

    static void Copy(const QString& from, const QString& to) {
        QFile::remove(to);
        ASSERT_TRUE(QFile::copy(from, to));
        QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
    }

    // The PIM notes of account 1 by id, with their content.
    std::map<int64_t, QString> PIMSide(const QString& orva) {
        TDatabase pim;
        pim.DBParams() = QStringList{"User_Name=SYSDBA"};
        pim.TDB::Open(orva);
        std::map<int64_t, QString> notes;
        {
            TNoteList list(&pim);
            list.LoadAccount(1);
            list.LoadTabs(false);
            for (int i = 0; i < list.Count(); ++i)
                notes[list.Get(i)->idItem()] = NoteContent(*list.Get(i));
        }
        pim.Close();
        return notes;
    }

    // Opens the file's notes folder for `work` in a MAPI session of this
    // process.
    void WithNotesFolder(
        const QString& pst,
        const std::function<void(TMsgStore&, IMAPIFolder*, const QString&)>& work) {
        TMAPIScope mapi;
        TMsgStore store(MAPISession(), pst, false, QByteArray(), false);
        const QByteArray folderID = store.GetDefaultFolder(olFolderNotes);
        TMapiPtr<IMAPIFolder> folder = store.OpenFolder(folderID);
        work(store, folder.Get(), BytesToHex(folderID));
    }

    std::map<QString, TOutlookNote> OutlookSide(const QString& pst,
                                                QString* folderIDStr = nullptr) {
        std::map<QString, TOutlookNote> notes;
        WithNotesFolder(pst, [&](TMsgStore& store, IMAPIFolder* folder, const QString& idStr) {
            if (folderIDStr) *folderIDStr = idStr;
            TOutlItemInfoList infos;
            infos.LoadFromFolder(store, folder, OutlookItemSet(TOutlookItemType::itNote));
            for (int i = 0; i < infos.Count(); ++i) {
                const QByteArray& id = infos.Get(i)->ItemID;
                notes[infos.Get(i)->ItemIDStr] = {OutlookNoteContent(store, folder, id),
                                                  ReadNotePairing(store, folder, id).Link};
            }
        });
        return notes;
    }

    // Both sides hold `expected` (contents, in any order), every note once,
    // and each record links a PIM note to an Outlook note of equal content
    // that carries, when it carries one, the link to that PIM note.
    void CheckSides(const QString& orva, const QString& pst, QStringList expected) {
        QString folderIDStr;
        const std::map<QString, TOutlookNote> outlook = OutlookSide(pst, &folderIDStr);
        const std::map<int64_t, QString> pim = PIMSide(orva);
        expected.sort();
        QStringList pimContents, outlookContents;
        for (const auto& [id, content] : pim) pimContents << content;
        for (const auto& [id, note] : outlook) outlookContents << note.Content;
        pimContents.sort();
        outlookContents.sort();
        EXPECT_EQ(pimContents, expected) << "PIM side";
        EXPECT_EQ(outlookContents, expected) << "Outlook side";

        TDatabase link;
        link.DBParams() = QStringList{"User_Name=SYSDBA"};
        link.TDB::Open(orva);
        const int32_t idDatabase = link.idDB();
        {
            TOutlSyncInfoList records(&link);
            records.Load(folderIDStr);
            EXPECT_EQ(records.Count(), int(pim.size()));
            std::map<QString, int64_t> keys;
            for (const auto& [idStr, note] : outlook) keys[OutlKeyOf(idStr)] = 0;
            EXPECT_EQ(keys.size(), outlook.size()) << "two Outlook notes share a record key";
            std::set<int64_t> linkedPIM;
            for (int i = 0; i < records.Count(); ++i) {
                TOutlSyncInfo* record = records.Get(i);
                const int64_t idPIM = record->idLocalRecord();
                EXPECT_TRUE(linkedPIM.insert(idPIM).second) << "PIM note linked twice";
                const auto found = std::find_if(outlook.begin(), outlook.end(), [&](auto& entry) {
                    return OutlKeyOf(entry.first) == record->idOutlRecord();
                });
                ASSERT_NE(found, outlook.end()) << "record without its Outlook note";
                ASSERT_TRUE(pim.count(idPIM)) << "record without its PIM note";
                EXPECT_EQ(found->second.Content, pim.at(idPIM)) << "linked to another note";
                if (found->second.Link.idDatabase == idDatabase) {
                    EXPECT_EQ(found->second.Link.idItem, idPIM) << "linked to another note";
                }
            }
        }
        link.Close();
    }

    // One kill at a random moment of a run on copies of `orva` and `pst`,
    // then a run to the end and the check of both sides.
    void KillAndRecover(const QString& orva, const QString& pst, int fullMs,
                        const QStringList& expected) {
        const QString trialOrva = dir.path() + "/trial.orva";
        const QString trialPst = dir.path() + "/trial.pst";
        Copy(orva, trialOrva);
        Copy(pst, trialPst);
        const int killAfter = std::uniform_int_distribution<int>(0, fullMs)(random);
        SCOPED_TRACE(QStringLiteral("killed after %1 ms").arg(killAfter).toStdString());
        RunProgram(trialOrva, trialPst, killAfter, nullptr);
        QString output;
        ASSERT_EQ(RunProgram(trialOrva, trialPst, -1, &output), 0) << output.toStdString();
        CheckSides(trialOrva, trialPst, expected);
    }

    // A PIM database of kGroups * kGroupSize notes, each group created at
    // one moment and the first kEqualInGroup of a group equal in content,
    // and an empty personal folders file. Returns the notes' contents.
    QStringList MakeFirstRunFiles(const QString& orva, const QString& pst) {
        QStringList contents;
        TDatabase pim;
        CreateDatabase(orva);
        pim.DBParams() = QStringList{"User_Name=SYSDBA"};
        pim.TDB::Open(orva);
        {
            TNoteList notes(&pim);
            for (int g = 0; g < kGroups; ++g) {
                const TDateTime created = EncodeDateTime(2024, 5, 1 + g, 8, 0, 0, 0);
                for (int i = 0; i < kGroupSize; ++i) {
                    TNote* note = notes.AddNew();
                    const bool equal = i < kEqualInGroup;
                    note->SetTitle(equal ? QStringLiteral("Imported")
                                         : QStringLiteral("Note %1.%2").arg(g).arg(i));
                    note->Tabs().AddNew()->SetText(
                        equal ? QStringLiteral("the same text")
                              : QStringLiteral("text %1.%2").arg(g).arg(i));
                    note->SetCreated(created);
                    contents << NoteContent(*note);
                }
            }
            notes.Store(false);
        }
        pim.Close();
        {
            TMAPIScope mapi;
            TMsgStore created(MAPISession(), pst, true, QByteArray(), false);
        }
        return contents;
    }

    // The run's time in ms, measured on copies.
    int FullRunMs(const QString& orva, const QString& pst) {
        const QString trialOrva = dir.path() + "/timing.orva";
        const QString trialPst = dir.path() + "/timing.pst";
        Copy(orva, trialOrva);
        Copy(pst, trialPst);
        const auto start = std::chrono::steady_clock::now();
        QString output;
        EXPECT_EQ(RunProgram(trialOrva, trialPst, -1, &output), 0) << output.toStdString();
        return int(std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now() - start)
                       .count());
    }

    QTemporaryDir dir;
    QProcessEnvironment env;
    std::mt19937 random;
};

TEST_F(KillRunTest, FirstRunsKilledAnywhereEndWithEveryNoteOnceAndRightlyLinked) {
    const QString orva = dir.path() + "/first.orva";
    const QString pst = dir.path() + "/first.pst";
    const QStringList contents = MakeFirstRunFiles(orva, pst);
    const int fullMs = FullRunMs(orva, pst);
    for (int trial = 0; trial < Trials(); ++trial) {
        SCOPED_TRACE(trial);
        KillAndRecover(orva, pst, fullMs, contents);
        if (HasFatalFailure() || HasFailure()) break;
        QString output;
        EXPECT_EQ(RunProgram(dir.path() + "/trial.orva", dir.path() + "/trial.pst", -1, &output),
                  0);
        EXPECT_TRUE(output.contains("Notes: nothing to do")) << output.toStdString();
    }
}

TEST_F(KillRunTest, ChangeRunsKilledAnywhereCarryEveryChangeOnce) {
    const QString orva = dir.path() + "/changes.orva";
    const QString pst = dir.path() + "/changes.pst";
    MakeFirstRunFiles(orva, pst);
    QString output;
    ASSERT_EQ(RunProgram(orva, pst, -1, &output), 0) << output.toStdString();

    // The synchronised notes by PIM id, then changes on both sides: notes
    // edited, deleted and made new, the new ones of each side created at one
    // moment of its own (new notes of both sides created at one moment are
    // paired without copying, so these would not all be carried over).
    std::map<int64_t, QString> expected = PIMSide(orva);
    std::vector<int64_t> ids;
    for (const auto& [id, content] : expected) ids.push_back(id);
    const TDateTime newCreated = EncodeDateTime(2024, 6, 1, 8, 0, 0, 0);
    QStringList added;
    {
        TDatabase pim;
        pim.DBParams() = QStringList{"User_Name=SYSDBA"};
        pim.TDB::Open(orva);
        {
            TNoteList notes(&pim);
            notes.LoadAccount(1);
            notes.LoadTabs(false);
            for (int i = 0; i < 20; ++i) {
                TNote* note = notes.FindNote(ids[size_t(i)]);
                note->SetTitle(QStringLiteral("Edited in PIM %1").arg(i));
                expected[note->idItem()] = NoteContent(*note);
            }
            for (int i = 20; i < 30; ++i) {
                notes.DeleteItem(ids[size_t(i)], true, false);
                expected.erase(ids[size_t(i)]);
            }
            for (int i = 0; i < 20; ++i) {
                TNote* note = notes.AddNew();
                note->SetTitle(QStringLiteral("New in PIM %1").arg(i));
                note->Tabs().AddNew()->SetText("new");
                note->SetCreated(newCreated);
                added << NoteContent(*note);
            }
            notes.Store(false);
        }
        pim.Close();
    }
    WithNotesFolder(pst, [&](TMsgStore& store, IMAPIFolder* folder, const QString&) {
        TOutlItemInfoList infos;
        infos.LoadFromFolder(store, folder, OutlookItemSet(TOutlookItemType::itNote));
        std::map<int64_t, int> byPIM;
        for (int i = 0; i < infos.Count(); ++i)
            byPIM[ReadNotePairing(store, folder, infos.Get(i)->ItemID).Link.idItem] = i;
        std::vector<int> toDelete;
        for (int i = 30; i < 60; ++i) {
            const int index = byPIM.at(ids[size_t(i)]);
            if (i >= 50) {
                toDelete.push_back(index);
                expected.erase(ids[size_t(i)]);
                continue;
            }
            TMapiPtr<IMessage> message;
            QByteArray id = infos.Get(index)->ItemID;
            ULONG type = 0;
            CheckMAPIError(folder->OpenEntry(static_cast<ULONG>(id.size()),
                                             reinterpret_cast<LPENTRYID>(id.data()), &IID_IMessage,
                                             MAPI_BEST_ACCESS, &type, message.PutAs<IUnknown>()));
            TMAPIProps props(message.Get());
            const QString body = QStringLiteral("Edited in Outlook %1\r\nbody").arg(i);
            props.SetProp(PR_BODY_W, body);
            // A minute on, as if the edit came a while after the run.
            props.SetProp(PR_LAST_MODIFICATION_TIME, Now() + 60.0 / 86400);
            props.Save();
            expected[ids[size_t(i)]] = "-" + body;
        }
        std::sort(toDelete.rbegin(), toDelete.rend());
        for (int index : toDelete) infos.Delete(index);
        for (int i = 0; i < 20; ++i) {
            TMapiPtr<IMessage> message;
            CheckMAPIError(folder->CreateMessage(&IID_IMessage, 0, message.Put()), folder);
            TMAPIProps props(message.Get());
            const QString body = QStringLiteral("New in Outlook %1\r\nnew").arg(i);
            props.SetProp(PR_MESSAGE_CLASS_W, QStringLiteral("IPM.StickyNote"));
            props.SetProp(PR_CREATION_TIME, newCreated + 1.0 / 24);
            props.SetProp(PR_BODY_W, body);
            props.Save();
            added << "-" + body;
        }
        store.SaveChanges();
    });
    QStringList contents = added;
    for (const auto& [id, content] : expected) contents << content;

    const int fullMs = FullRunMs(orva, pst);
    for (int trial = 0; trial < Trials(); ++trial) {
        SCOPED_TRACE(trial);
        KillAndRecover(orva, pst, fullMs, contents);
        if (HasFatalFailure() || HasFailure()) break;
    }
}

}  // namespace
