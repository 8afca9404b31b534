// Shared set-up of the conversion and synchronisation tests: the model
// tests' fresh PIM database and English texts, a fixed time zone with
// daylight saving (so that local/UTC shifts are exercised), the provider
// loaded, and the store the test works on: a new personal folders file
// through the provider, or the in-memory store for what a real one cannot
// show, or none.
#pragma once

#include <memory>

#include "EntryIDs.h"
#include "FakeStore.h"
#include "Hex.h"
#include "MAPILoader.h"
#include "MAPITime.h"
#include "ModelTest.h"
#include "MsgStore.h"
#include "OutlookTypes.h"
#include "TestPst.h"
#include "mapi/MapiPtr.h"

class ConvertTest : public ModelTest {
protected:
    enum TStoreKind {
        skPst,   // a new .pst through the provider
        skFake,  // the in-memory store with its standard folders
        skNone,
    };
    explicit ConvertTest(TStoreKind storeKind = skPst) : FStoreKind(storeKind) {}

    void SetUp() override;
    void TearDown() override;

    ULONG Named(TNamedProperty property) { return msgStore->GetPropertyID(property); }

    // A saved Outlook note (in the notes folder when `folder` is null);
    // its entry identifier.
    QByteArray AddOutlookNote(const QString& body, TDateTime createdUTC = 0,
                              IMAPIFolder* folder = nullptr);
    // What a saved Outlook item holds of `tags`, and one text of it.
    TTestProps OutlookProps(const QByteArray& id, const QList<ULONG>& tags);
    QString OutlookText(const QByteArray& id, ULONG tag);

    std::unique_ptr<TTestPst> pst;     // skPst
    std::unique_ptr<TFakeStore> fake;  // skFake
    TMsgStore* msgStore = nullptr;     // the store of either
    // The store's default notes folder.
    QByteArray notesID;
    TMapiPtr<IMAPIFolder> notesFolder;

private:
    TStoreKind FStoreKind;
    std::unique_ptr<TMsgStore> FFakeMsgStore;
};
