// The current user's registry as one SQLite file that every process of the
// user shares. Keys form a tree of rows (the root is row 1); a key's values
// and subkeys go with it through ON DELETE CASCADE. Names are kept twice:
// as written, and upper-cased by UpperCaseText for lookups and uniqueness.
// Names and data are stored as blobs (names as UTF-16LE) so that any UTF-16
// name, unpaired surrogates included, comes back exactly as written.
//
// Sharing and crashes: the file is in WAL mode, every change is one
// BEGIN IMMEDIATE transaction, and a busy connection waits up to five seconds
// for another process's write to end. synchronous=NORMAL in WAL mode makes a
// committed change survive the end of the process at any point (the WAL is
// written before COMMIT returns), though not a power loss before the next
// checkpoint; Windows' own registry also writes its hives lazily, and this
// spares an fsync per value.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "core/text/StrUtils.h"
#include "os/Registry.h"
#include "os/System.h"

namespace vt::os {

namespace {

constexpr std::int64_t RootKeyId = 1;
constexpr int BusyTimeoutMs = 5000;

// Any SQLite failure inside an operation; the public functions turn it into
// their failure result.
class TSqlError : public std::exception {
public:
    explicit TSqlError(sqlite3* db) : FText(db != nullptr ? sqlite3_errmsg(db) : "out of memory") {}
    const char* what() const noexcept override { return FText.c_str(); }

private:
    std::string FText;
};

TBytes NameBytes(TStringView name) {
    TBytes data;
    data.reserve(name.size() * 2);
    for (const char16_t c : name) {
        data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    return data;
}

TString BytesName(const TBytes& data) {
    TString name;
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        name.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
    return name;
}

TBytes FoldedName(TStringView name) { return NameBytes(UpperCaseText(name)); }

// The key names of path; nullopt when path begins with the delimiter.
std::optional<TArrayStrings> SplitPath(TStringView path) {
    if (!path.empty() && path.front() == u'\\') return std::nullopt;
    TArrayStrings names;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == TStringView::npos) end = path.size();
        if (end > start) names.emplace_back(path.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

class TDatabase {
public:
    explicit TDatabase(const std::string& file) {
        const int rc = sqlite3_open_v2(file.c_str(), &FDb, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
        if (rc != SQLITE_OK) {
            TSqlError error(FDb);
            sqlite3_close_v2(FDb);
            throw error;
        }
    }
    ~TDatabase() { sqlite3_close_v2(FDb); }
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    sqlite3* Get() const { return FDb; }
    void Exec(const char* sql) {
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw TSqlError(FDb);
    }

private:
    sqlite3* FDb = nullptr;
};

class TStatement {
public:
    TStatement(sqlite3* db, const char* sql) : FDb(db) {
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &FStmt, nullptr) != SQLITE_OK)
            throw TSqlError(db);
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    sqlite3* Db() const { return FDb; }
    sqlite3_stmt* Get() const { return FStmt; }

private:
    sqlite3* FDb;
    sqlite3_stmt* FStmt = nullptr;
};

// One run of a prepared statement: parameters bound in order, rows stepped,
// and the statement reset for its next run when the query ends.
class TQuery {
public:
    explicit TQuery(TStatement& statement) : FStatement(statement) {}
    ~TQuery() {
        sqlite3_reset(FStatement.Get());
        sqlite3_clear_bindings(FStatement.Get());
    }
    TQuery(const TQuery&) = delete;
    TQuery& operator=(const TQuery&) = delete;

    TQuery& Bind(std::int64_t value) {
        Check(sqlite3_bind_int64(FStatement.Get(), ++FIndex, value));
        return *this;
    }
    // An empty blob is bound as a zero-length blob, never as NULL.
    TQuery& Bind(const TBytes& value) {
        Check(value.empty() ? sqlite3_bind_zeroblob(FStatement.Get(), ++FIndex, 0)
                            : sqlite3_bind_blob(FStatement.Get(), ++FIndex, value.data(),
                                                static_cast<int>(value.size()), SQLITE_TRANSIENT));
        return *this;
    }
    // True while there is a row.
    bool Step() {
        const int rc = StepCode();
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw TSqlError(FStatement.Db());
    }
    // The raw result, for a caller that answers a constraint failure itself.
    int StepCode() { return sqlite3_step(FStatement.Get()); }

    std::int64_t Int(int column) const { return sqlite3_column_int64(FStatement.Get(), column); }
    TBytes Blob(int column) const {
        const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(FStatement.Get(), column));
        const int size = sqlite3_column_bytes(FStatement.Get(), column);
        return data != nullptr ? TBytes(data, data + size) : TBytes();
    }

private:
    void Check(int rc) {
        if (rc != SQLITE_OK) throw TSqlError(FStatement.Db());
    }

    TStatement& FStatement;
    int FIndex = 0;
};

// BEGIN IMMEDIATE takes the write lock at once, so the reads that a change
// depends on see the latest state and the commit cannot fail for a busy
// database. Rolled back unless committed.
class TWriteTransaction {
public:
    explicit TWriteTransaction(TDatabase& db) : FDb(db) { FDb.Exec("BEGIN IMMEDIATE"); }
    ~TWriteTransaction() {
        if (!FCommitted) sqlite3_exec(FDb.Get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    TWriteTransaction(const TWriteTransaction&) = delete;
    TWriteTransaction& operator=(const TWriteTransaction&) = delete;

    void Commit() {
        FDb.Exec("COMMIT");
        FCommitted = true;
    }

private:
    TDatabase& FDb;
    bool FCommitted = false;
};

const char* const SchemaSql =
    "CREATE TABLE IF NOT EXISTS keys ("
    " id INTEGER PRIMARY KEY AUTOINCREMENT,"
    " parent INTEGER REFERENCES keys(id) ON DELETE CASCADE,"
    " folded BLOB NOT NULL,"
    " name BLOB NOT NULL);"
    "CREATE UNIQUE INDEX IF NOT EXISTS keys_by_name ON keys(parent, folded);"
    "CREATE TABLE IF NOT EXISTS key_values ("
    " key INTEGER NOT NULL REFERENCES keys(id) ON DELETE CASCADE,"
    " folded BLOB NOT NULL,"
    " name BLOB NOT NULL,"
    " type INTEGER NOT NULL,"
    " data BLOB NOT NULL,"
    " PRIMARY KEY (key, folded)) WITHOUT ROWID;"
    "INSERT OR IGNORE INTO keys(id, parent, folded, name) VALUES (1, NULL, x'', x'');"
    "PRAGMA user_version = 1;";

// Creates the folders above file that are missing, readable by the user
// only, and the file itself with mode 0600 when it does not exist (SQLite
// gives its -wal and -shm files the mode of the database file). Returns file.
const std::string& PrepareFile(const std::string& file) {
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1))
        ::mkdir(file.substr(0, slash).c_str(), 0700);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
    return file;
}

class TStore {
public:
    explicit TStore(const std::string& file) : FDb(PrepareFile(file)) {
        sqlite3_busy_timeout(FDb.Get(), BusyTimeoutMs);
        FDb.Exec("PRAGMA journal_mode = WAL");
        FDb.Exec("PRAGMA synchronous = NORMAL");
        FDb.Exec("PRAGMA foreign_keys = ON");
        {
            TWriteTransaction transaction(FDb);
            FDb.Exec(SchemaSql);
            transaction.Commit();
        }
        FFindChild = std::make_unique<TStatement>(FDb.Get(), "SELECT id FROM keys WHERE parent = ?1 AND folded = ?2");
        FInsertKey = std::make_unique<TStatement>(FDb.Get(), "INSERT INTO keys(parent, folded, name) VALUES (?1, ?2, ?3)");
        FDeleteKey = std::make_unique<TStatement>(FDb.Get(), "DELETE FROM keys WHERE id = ?1 AND id <> 1");
        FSubKeys = std::make_unique<TStatement>(FDb.Get(), "SELECT name FROM keys WHERE parent = ?1 ORDER BY folded");
        FReadValue =
            std::make_unique<TStatement>(FDb.Get(), "SELECT type, data FROM key_values WHERE key = ?1 AND folded = ?2");
        FWriteValue = std::make_unique<TStatement>(
            FDb.Get(),
            "INSERT INTO key_values(key, folded, name, type, data) VALUES (?1, ?2, ?3, ?4, ?5)"
            " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data");
        FDeleteValue = std::make_unique<TStatement>(FDb.Get(), "DELETE FROM key_values WHERE key = ?1 AND folded = ?2");
        FValueNames =
            std::make_unique<TStatement>(FDb.Get(), "SELECT name FROM key_values WHERE key = ?1 ORDER BY folded");
    }

    std::optional<std::int64_t> FindKey(const TArrayStrings& names) {
        std::int64_t id = RootKeyId;
        for (const TString& name : names) {
            const std::optional<std::int64_t> child = FindChild(id, name);
            if (!child) return std::nullopt;
            id = *child;
        }
        return id;
    }

    std::int64_t CreateKey(const TArrayStrings& names) {
        TWriteTransaction transaction(FDb);
        std::int64_t id = RootKeyId;
        for (const TString& name : names) {
            if (const std::optional<std::int64_t> child = FindChild(id, name)) {
                id = *child;
                continue;
            }
            TQuery insert(*FInsertKey);
            insert.Bind(id).Bind(FoldedName(name)).Bind(NameBytes(name)).Step();
            id = sqlite3_last_insert_rowid(FDb.Get());
        }
        transaction.Commit();
        return id;
    }

    bool DeleteKeyTree(const TArrayStrings& names) {
        TWriteTransaction transaction(FDb);
        const std::optional<std::int64_t> id = FindKey(names);
        if (!id) return false;
        TQuery remove(*FDeleteKey);
        remove.Bind(*id).Step();
        const bool deleted = sqlite3_changes(FDb.Get()) > 0;
        transaction.Commit();
        return deleted;
    }

    TArrayStrings SubKeyNames(std::int64_t id) { return Names(*FSubKeys, id); }
    TArrayStrings ValueNames(std::int64_t id) { return Names(*FValueNames, id); }

    std::optional<TRegistryValue> ReadValue(std::int64_t id, TStringView name) {
        TQuery query(*FReadValue);
        query.Bind(id).Bind(FoldedName(name));
        if (!query.Step()) return std::nullopt;
        return TRegistryValue{static_cast<TRegistryType>(query.Int(0)), query.Blob(1)};
    }

    // A key deleted meanwhile fails the foreign key: false.
    bool WriteValue(std::int64_t id, TStringView name, TRegistryType type, const TBytes& data) {
        TWriteTransaction transaction(FDb);
        {
            TQuery write(*FWriteValue);
            write.Bind(id).Bind(FoldedName(name)).Bind(NameBytes(name)).Bind(static_cast<std::int64_t>(type)).Bind(data);
            const int rc = write.StepCode();
            if (rc == SQLITE_CONSTRAINT) return false;
            if (rc != SQLITE_DONE) throw TSqlError(FDb.Get());
        }
        transaction.Commit();
        return true;
    }

    bool DeleteValue(std::int64_t id, TStringView name) {
        TWriteTransaction transaction(FDb);
        TQuery remove(*FDeleteValue);
        remove.Bind(id).Bind(FoldedName(name)).Step();
        const bool deleted = sqlite3_changes(FDb.Get()) > 0;
        transaction.Commit();
        return deleted;
    }

private:
    std::optional<std::int64_t> FindChild(std::int64_t parent, TStringView name) {
        TQuery query(*FFindChild);
        query.Bind(parent).Bind(FoldedName(name));
        if (!query.Step()) return std::nullopt;
        return query.Int(0);
    }

    static TArrayStrings Names(TStatement& statement, std::int64_t id) {
        TArrayStrings names;
        TQuery query(statement);
        query.Bind(id);
        while (query.Step()) names.push_back(BytesName(query.Blob(0)));
        return names;
    }

    TDatabase FDb;
    // Finalized before FDb closes (members go in reverse order).
    std::unique_ptr<TStatement> FFindChild, FInsertKey, FDeleteKey, FSubKeys, FReadValue, FWriteValue, FDeleteValue,
        FValueNames;
};

TString DefaultStoreFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') return TString();
        folder = std::string(home) + "/.config";
    }
    return AnsiToUtf16(folder + "/vantorel/registry.sqlite3");
}

// The process's one store, opened at its first use (again after a failed
// opening) and closed at exit.
struct TStoreHolder {
    std::mutex Mutex;
    TString File;  // empty: the default
    std::unique_ptr<TStore> Store;
};

TStoreHolder& Holder() {
    static TStoreHolder holder;
    return holder;
}

// Runs action(store) under the store's lock; failure when the store cannot
// be opened or SQLite fails.
template <typename TResult, typename TAction>
TResult WithStore(TResult failure, TAction action) {
    TStoreHolder& holder = Holder();
    std::lock_guard<std::mutex> lock(holder.Mutex);
    try {
        if (!holder.Store) {
            const TString file = holder.File.empty() ? DefaultStoreFile() : holder.File;
            if (file.empty()) return failure;
            holder.Store = std::make_unique<TStore>(Utf16ToAnsi(file));
        }
        return action(*holder.Store);
    } catch (const TSqlError&) {
        return failure;
    }
}

}  // namespace

struct TRegistryKey::TImpl {
    std::int64_t Id;
};

TRegistryKey::TRegistryKey(std::unique_ptr<TImpl> impl) : FImpl(std::move(impl)) {}
TRegistryKey::TRegistryKey(TRegistryKey&& other) noexcept = default;
TRegistryKey& TRegistryKey::operator=(TRegistryKey&& other) noexcept = default;
TRegistryKey::~TRegistryKey() = default;

std::optional<TRegistryKey> TRegistryKey::Open(TStringView path, TKeyAccess) {
    const std::optional<TArrayStrings> names = SplitPath(path);
    if (!names) return std::nullopt;
    const std::optional<std::int64_t> id =
        WithStore(std::optional<std::int64_t>(), [&](TStore& store) { return store.FindKey(*names); });
    if (!id) return std::nullopt;
    return TRegistryKey(std::make_unique<TImpl>(TImpl{*id}));
}

std::optional<TRegistryKey> TRegistryKey::Create(TStringView path) {
    const std::optional<TArrayStrings> names = SplitPath(path);
    if (!names) return std::nullopt;
    const std::optional<std::int64_t> id = WithStore(std::optional<std::int64_t>(), [&](TStore& store) {
        return std::optional<std::int64_t>(store.CreateKey(*names));
    });
    if (!id) return std::nullopt;
    return TRegistryKey(std::make_unique<TImpl>(TImpl{*id}));
}

std::optional<TRegistryValue> TRegistryKey::ReadValue(TStringView name) const {
    return WithStore(std::optional<TRegistryValue>(), [&](TStore& store) { return store.ReadValue(FImpl->Id, name); });
}

bool TRegistryKey::ValueExists(TStringView name) const { return ReadValue(name).has_value(); }

bool TRegistryKey::WriteValue(TStringView name, TRegistryType type, const TBytes& data) {
    return WithStore(false, [&](TStore& store) { return store.WriteValue(FImpl->Id, name, type, data); });
}

bool TRegistryKey::DeleteValue(TStringView name) {
    return WithStore(false, [&](TStore& store) { return store.DeleteValue(FImpl->Id, name); });
}

TArrayStrings TRegistryKey::SubKeyNames() const {
    return WithStore(TArrayStrings(), [&](TStore& store) { return store.SubKeyNames(FImpl->Id); });
}

TArrayStrings TRegistryKey::ValueNames() const {
    return WithStore(TArrayStrings(), [&](TStore& store) { return store.ValueNames(FImpl->Id); });
}

bool KeyExists(TStringView path) { return TRegistryKey::Open(path, TKeyAccess::Read).has_value(); }

bool DeleteKeyTree(TStringView path) {
    const std::optional<TArrayStrings> names = SplitPath(path);
    if (!names || names->empty()) return false;
    return WithStore(false, [&](TStore& store) { return store.DeleteKeyTree(*names); });
}

void SetRegistryStoreFile(const TString& path) {
    TStoreHolder& holder = Holder();
    std::lock_guard<std::mutex> lock(holder.Mutex);
    holder.Store.reset();
    holder.File = path;
}

TString RegistryStoreFile() {
    TStoreHolder& holder = Holder();
    std::lock_guard<std::mutex> lock(holder.Mutex);
    return holder.File.empty() ? DefaultStoreFile() : holder.File;
}

}  // namespace vt::os
