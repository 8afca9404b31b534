/*
 * Sets up and tears down the conversion tests' environment. A fixed time zone is set before the
 * model set-up runs, then the provider is loaded and one of three store kinds is opened. Helpers
 * add Outlook notes to the chosen store and read their properties back.
 */
#include "ConvertTestEnv.h"

#include <cstdlib>
#include <ctime>

void ConvertTest::SetUp() {
    // The zone has daylight saving, so local and UTC times differ by an amount that changes across
    // the year; tzset makes the C library apply it before any local time is computed.
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    ModelTest::SetUp();
    ASSERT_TRUE(LoadMAPI()) << MAPILoadError().toStdString();
    switch (FStoreKind) {
        case skPst:
            ASSERT_NO_THROW(pst = std::make_unique<TTestPst>());
            msgStore = &pst->Store();
            break;
        case skFake:
            fake = std::make_unique<TFakeStore>();
            fake->AddStandardFolders();
            FFakeMsgStore = std::make_unique<TMsgStore>(fake.get());
            msgStore = FFakeMsgStore.get();
            break;
        case skNone:
            // With no store, msgStore stays null and the notes folder is never looked up, so tests
            // of this kind must not use them.
            return;
    }
    notesID = msgStore->GetDefaultFolder(olFolderNotes);
    ASSERT_FALSE(notesID.isEmpty());
    notesFolder = msgStore->OpenFolder(notesID);
}

// The folder is released before the stores it came from, and the wrapper before the in-memory
// store it points into.
void ConvertTest::TearDown() {
    notesFolder.Reset();
    msgStore = nullptr;
    FFakeMsgStore.reset();
    fake.reset();
    pst.reset();
    ModelTest::TearDown();
}

QByteArray ConvertTest::AddOutlookNote(const QString& body, TDateTime createdUTC,
                                       IMAPIFolder* folder) {
    TTestProps props;
    props[PR_MESSAGE_CLASS_W].Text = QStringLiteral("IPM.StickyNote");
    props[PR_BODY_W].Text = body;
    // The subject is the body's first line, up to its first carriage return, or the whole body
    // when it has none.
    props[PR_SUBJECT_W].Text = body.section(QLatin1Char('\r'), 0, 0);
    if (createdUTC != 0) props[PR_CREATION_TIME].Int = FileTimeOf(createdUTC);
    return AddMessage(folder ? folder : notesFolder.Get(), props);
}

TTestProps ConvertTest::OutlookProps(const QByteArray& id, const QList<ULONG>& tags) {
    return ReadMessage(msgStore->MsgStore(), id, tags);
}

QString ConvertTest::OutlookText(const QByteArray& id, ULONG tag) {
    const TTestProps props = OutlookProps(id, {tag});
    const auto it = props.find(tag);
    return it == props.end() ? QString() : it->second.Text;
}
