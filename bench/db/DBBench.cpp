// Inserts 100,000 rows through one cached prepared statement in one
// transaction and reads them back, once through TDB and once through a bare
// loop on the Firebird OO API, on the same embedded database in the same run,
// and prints rows per second of both and their ratio (TDB / bare).
//
// Both loops do the same work per row: the values start as a 64-bit id, a
// QString name, an integer and a TDateTime; reading turns them back into the
// same types. Several rounds alternate between the two; the best round of
// each counts, so a one-off stall of the machine does not decide the ratio.
//
// Usage: bench_db [rows] [rounds]
#include <firebird/Interface.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "DB.h"

using namespace Firebird;

namespace {

using TClock = std::chrono::steady_clock;

// Subtracting this from a Firebird day number gives the whole-day part of a TDateTime, and adding
// it does the reverse; RunBare uses it in both directions so its stamps match what TDB reads and
// writes.
constexpr int kDateShift = 15018;  // days from 1858-11-17 to 1899-12-30

// Wall-clock seconds, and CPU seconds of the whole process (the embedded
// engine runs inside it), which other load on the machine disturbs less.
struct TSpan {
    // Both start at 1e9 seconds so the first real measurement always wins in keepBest's std::min.
    double wall = 1e9;
    double cpu = 1e9;
};

// One side's result for one round; the checksum has to come out the same on both sides or main
// stops.
struct TTimes {
    TSpan insert;
    TSpan read;
    int64_t checksum = 0;
};

// Counts the engine's own work too, since the embedded engine runs in this process.
double CpuNow() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

struct TStopwatch {
    TClock::time_point wall = TClock::now();
    double cpu = CpuNow();
    // Returns wall and CPU seconds since construction; assigning a fresh TStopwatch restarts both
    // clocks.
    TSpan Elapsed() const {
        return {std::chrono::duration<double>(TClock::now() - wall).count(), CpuNow() - cpu};
    }
};

// Both sides use the same names. The longest, "Contact name 99999" at the default 100,000 rows, is
// 18 characters, within the varchar(40) column.
QString RowName(int i) {
    return QString("Contact name %1").arg(i);
}

TDateTime RowStamp(int i) {
    // A whole day plus a fraction per row: row 1500 gives 45001.5, noon of day 45001.
    return 45000.0 + i / 1000.0;
}

// The insert and the read are timed separately. Opening and closing the database falls outside
// both timings.
TTimes RunTDB(const QString& path, const QString& table, int rows) {
    TDB db;
    db.DBParams() = {"User_Name=SYSDBA"};
    db.Open(path);
    const QString insert =
        QString("insert into %1 (ID, NAME, CNT, STAMP) values (:P0, :P1, :P2, :P3)").arg(table);
    TTimes t;
    TStopwatch start;
    db.StartTransaction(1);
    for (int i = 0; i < rows; ++i) {
        // The same SQL text is requested on every row. The bare side prepares once, so any
        // per-call cost inside TDB counts against it here.
        TSQL* sql = db.PrepareWriteSQL(1, insert);
        sql->Param(0).SetInt64(i);
        sql->Param(1).SetString(RowName(i));
        sql->Param(2).SetInteger(i % 1000);
        sql->Param(3).SetDateTime(RowStamp(i));
        sql->ExecQuery();
    }
    db.CommitTransaction(1);
    t.insert = start.Elapsed();

    // Restarts both clocks so the read span leaves out the insert and its commit.
    start = TStopwatch();
    TSQL* sql = db.ExecReadSQL(QString("select ID, NAME, CNT, STAMP from %1").arg(table));
    for (; !sql->Eof(); sql->Next()) {
        const int64_t id = sql->Field(0).AsInt64();
        const QString name = sql->Field(1).AsString();
        const int cnt = sql->Field(2).AsInteger();
        const TDateTime stamp = sql->Field(3).AsDateTime();
        // Sums exactly the terms RunBare adds; the int64 cast keeps only the day part of the
        // stamp.
        t.checksum += id + name.size() + cnt + int64_t(stamp);
    }
    sql->Close();
    t.read = start.Elapsed();
    db.Close();
    return t;
}

// The same work written directly against the client library.
TTimes RunBare(const QString& path, const QString& table, int rows) {
    IMaster* master = fb_get_master_interface();
    ThrowStatusWrapper st(master->getStatus());
    IUtil* util = master->getUtilInterface();
    IProvider* provider = master->getDispatcher();
    IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
    // Loads the engine into this process rather than connecting to a server, so both sides use the
    // same embedded engine.
    dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
    const QByteArray file = path.toLocal8Bit();
    IAttachment* att = provider->attachDatabase(&st, file.constData(), dpb->getBufferLength(&st),
                                                dpb->getBuffer(&st));
    dpb->dispose();

    TTimes t;
    TStopwatch start;
    // Write, read committed and wait transaction parameters, placed in the buffer directly instead
    // of built through an XPB builder.
    const unsigned char writeTpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                      isc_tpb_no_rec_version, isc_tpb_wait};
    ITransaction* tra = att->startTransaction(&st, sizeof writeTpb, writeTpb);
    const QByteArray insert = QString("insert into %1 (ID, NAME, CNT, STAMP) values (?, ?, ?, ?)")
                                  .arg(table)
                                  .toLocal8Bit();
    // The 3 is the SQL dialect, which gives the timestamp column the ISC_TIMESTAMP layout copied
    // below.
    IStatement* ins = att->prepare(&st, tra, 0, insert.constData(), 3, 0);
    IMessageMetadata* in = ins->getInputMetadata(&st);
    std::vector<unsigned char> inBuf(in->getMessageLength(&st));
    // Offsets come from the engine's input metadata, so the buffer layout follows the table
    // definition rather than assumed sizes.
    unsigned off[4], nullOff[4];
    for (unsigned c = 0; c < 4; ++c) {
        off[c] = in->getOffset(&st, c);
        nullOff[c] = in->getNullOffset(&st, c);
        // Each null indicator is 2 bytes and zero means not null. No value is ever null, so they
        // are set once, outside the row loop.
        std::memset(&inBuf[nullOff[c]], 0, 2);
    }
    for (int i = 0; i < rows; ++i) {
        const int64_t id = i;
        std::memcpy(&inBuf[off[0]], &id, 8);
        const QByteArray name = RowName(i).toLocal8Bit();
        // A varchar is sent as a 2-byte length followed by the bytes, so the name has no
        // terminator.
        const uint16_t len = uint16_t(name.size());
        std::memcpy(&inBuf[off[1]], &len, 2);
        std::memcpy(&inBuf[off[1] + 2], name.constData(), len);
        const int32_t cnt = i % 1000;
        std::memcpy(&inBuf[off[2]], &cnt, 4);
        const TDateTime stamp = RowStamp(i);
        ISC_TIMESTAMP ts;
        ts.timestamp_date = ISC_DATE(int64_t(std::floor(stamp)) + kDateShift);
        // The time is in units of 1/10000 s, so it is rounded to whole milliseconds and then
        // multiplied by 10. For 45001.5: date 45001 + 15018 = 60019, time 0.5 × 86400000 × 10 =
        // 432000000.
        ts.timestamp_time = ISC_TIME(std::llround((stamp - std::floor(stamp)) * 86400000.0) * 10);
        std::memcpy(&inBuf[off[3]], &ts, sizeof ts);
        ins->execute(&st, tra, in, inBuf.data(), nullptr, nullptr);
    }
    tra->commit(&st);
    t.insert = start.Elapsed();
    // Freed after the clock stops, so cleanup is not counted in the insert time.
    in->release();
    ins->free(&st);

    start = TStopwatch();
    const unsigned char readTpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                     isc_tpb_rec_version};
    tra = att->startTransaction(&st, sizeof readTpb, readTpb);
    const QByteArray select =
        QString("select ID, NAME, CNT, STAMP from %1").arg(table).toLocal8Bit();
    IStatement* sel =
        att->prepare(&st, tra, 0, select.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
    IMessageMetadata* out = sel->getOutputMetadata(&st);
    std::vector<unsigned char> outBuf(out->getMessageLength(&st));
    // Reuses off for the output columns; the read loop needs no null offsets.
    for (unsigned c = 0; c < 4; ++c) off[c] = out->getOffset(&st, c);
    IResultSet* rs = sel->openCursor(&st, tra, nullptr, nullptr, out, 0);
    // Stops at the first result other than OK, which is normal at the end of the rows.
    while (rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
        int64_t id;
        std::memcpy(&id, &outBuf[off[0]], 8);
        uint16_t len;
        std::memcpy(&len, &outBuf[off[1]], 2);
        const QString name =
            QString::fromLocal8Bit(reinterpret_cast<const char*>(&outBuf[off[1] + 2]), len);
        int32_t cnt;
        std::memcpy(&cnt, &outBuf[off[2]], 4);
        ISC_TIMESTAMP ts;
        std::memcpy(&ts, &outBuf[off[3]], sizeof ts);
        const TDateTime stamp = double(int64_t(ts.timestamp_date) - kDateShift) +
                                double(ts.timestamp_time / 10) / 86400000.0;
        t.checksum += id + name.size() + cnt + int64_t(stamp);
    }
    rs->close(&st);
    out->release();
    sel->free(&st);
    tra->commit(&st);
    t.read = start.Elapsed();
    att->detach(&st);
    provider->release();
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    // Non-numeric or non-positive arguments become 1, so every rate below divides by at least one
    // row.
    const int rows = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    // The database file goes in a folder that is deleted with this object at the end of main.
    QTemporaryDir dir;
    const QString path = dir.path() + "/bench.orva";
    try {
        {
            TFbDatabase create;
            create.SetDatabaseName(path);
            create.CreateDatabase(16384);
            create.Close();
        }
        TDB setup;
        setup.DBParams() = {"User_Name=SYSDBA"};
        setup.Open(path);
        QString script;
        // Two fresh tables per round, D<r> and B<r>, so neither side inserts into or reads a table
        // the other has filled.
        for (int r = 0; r < rounds; ++r)
            for (const char* kind : {"D", "B"})
                script += QString(
                              "create table %1%2 (ID bigint not null, NAME varchar(40), CNT "
                              "integer, STAMP timestamp);\n")
                              .arg(kind)
                              .arg(r);
        setup.ExecSQLStrings(1, script, false, false);
        setup.Close();

        TTimes bestDB, bestBare;
        // Wall and CPU minima are kept separately, so a best span can combine two different
        // rounds.
        auto keepBest = [](TSpan& best, const TSpan& s) {
            best.wall = std::min(best.wall, s.wall);
            best.cpu = std::min(best.cpu, s.cpu);
        };
        std::printf("rows per round: %d, rounds: %d\n", rows, rounds);
        for (int r = 0; r < rounds; ++r) {
            // Alternate which side goes first so that neither always gets the
            // warmer cache.
            TTimes d, b;
            if (r % 2 == 0) {
                d = RunTDB(path, QString("D%1").arg(r), rows);
                b = RunBare(path, QString("B%1").arg(r), rows);
            } else {
                b = RunBare(path, QString("B%1").arg(r), rows);
                d = RunTDB(path, QString("D%1").arg(r), rows);
            }
            // A mismatch means the two sides did not store or read back the same values, which
            // would make the ratio meaningless.
            if (d.checksum != b.checksum) {
                std::fprintf(stderr, "checksums differ: %lld vs %lld\n", (long long)d.checksum,
                             (long long)b.checksum);
                return 1;
            }
            std::printf(
                "round %d: TDB insert %.0f rows/s, read %.0f rows/s; bare insert %.0f "
                "rows/s, read %.0f rows/s (wall clock)\n",
                r + 1, rows / d.insert.wall, rows / d.read.wall, rows / b.insert.wall,
                rows / b.read.wall);
            keepBest(bestDB.insert, d.insert);
            keepBest(bestDB.read, d.read);
            keepBest(bestBare.insert, b.insert);
            keepBest(bestBare.read, b.read);
        }
        // The pointer to member lets one printout serve both wall and CPU bases.
        auto report = [&](const char* basis, double TSpan::*field) {
            const double dbInsert = bestDB.insert.*field, dbRead = bestDB.read.*field;
            const double bareInsert = bestBare.insert.*field, bareRead = bestBare.read.*field;
            std::printf("best of %d, %s:\n", rounds, basis);
            // The ratio divides bare time by TDB time, which equals TDB rate over bare rate. For
            // example, bare 2.0 s and TDB 2.5 s give 0.800.
            std::printf("  insert:      TDB %.0f rows/s, bare %.0f rows/s, ratio %.3f\n",
                        rows / dbInsert, rows / bareInsert, bareInsert / dbInsert);
            std::printf("  read:        TDB %.0f rows/s, bare %.0f rows/s, ratio %.3f\n",
                        rows / dbRead, rows / bareRead, bareRead / dbRead);
            std::printf(
                "  insert+read: TDB %.0f rows/s, bare %.0f rows/s, ratio TDB/bare %.3f "
                "(target >= 0.9)\n",
                rows / (dbInsert + dbRead), rows / (bareInsert + bareRead),
                (bareInsert + bareRead) / (dbInsert + dbRead));
        };
        report("wall clock", &TSpan::wall);
        report("process CPU time", &TSpan::cpu);
    } catch (const EOrvaError& e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    } catch (const FbException& e) {
        char text[2048];
        fb_get_master_interface()->getUtilInterface()->formatStatus(text, sizeof text,
                                                                    e.getStatus());
        std::fprintf(stderr, "error: %s\n", text);
        return 1;
    }
    return 0;
}
