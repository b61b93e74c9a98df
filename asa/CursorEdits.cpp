// Changing rows through the open cursor. A cursor opened for writing fetches
// one row at a time, so the server's cursor stands on the current row. The
// update and insert descriptors name their columns as the library described
// them and take the values in place from CurrentRecord; a long column is sent
// through a server variable named like the column.
#include "asa/AsaSQL.h"

#include <algorithm>
#include <cstring>

namespace qel {

bool TAsaSQL::Modify() {
    const auto operation = BeginOperation();
    CheckCursorOpened();
    CheckCursorWritable();
    const std::int32_t count = FieldDefs().Count();
    if (!IsDirty()) {
        return true; // nothing to send, and no client call
    }
    TAsaDescriptor update = NewDescriptor(static_cast<std::uint32_t>(count));
    update.UseAll();
    // Sending a long column makes calls, in which a handler may take the cursor
    // and what this loop reads of it away.
    const std::uint32_t changes = CursorChanges();
    TStringList blobVars;
    std::uint8_t* data = CurrentRecord();
    bool sent = false;
    try {
        for (std::int32_t c = 0; c < count; ++c) {
            const TVarnelFieldDef& def = *FieldDefs().Items(c);
            const Variant key = Variant::FromInteger(c);
            if (IsFieldDirty(key)) {
                const dbl_sqlvar& described = outputDescriptor_.Variable(c);
                dbl_sqlvar& variable = update.Variable(c);
                variable.sqlname = described.sqlname;
                if (IsFieldNull(key)) {
                    *variable.sqlind = -1;
                } else {
                    *variable.sqlind = 0;
                    if (IsBlobFieldType(def.FieldType)) {
                        if (!SendLongColumn(def, changes)) {
                            // The record stays dirty; LastError says why.
                            DropBlobVariablesQuietly(blobVars);
                            return false;
                        }
                        blobVars.push_back(def.Name);
                        variable.sqltype = DBL_TYPE_VARIABLE;
                        variable.sqldata = const_cast<char*>(def.Name.c_str());
                    } else {
                        variable.sqltype = described.sqltype;
                        variable.sqllen = described.sqllen;
                        variable.sqldata = data;
                    }
                }
            }
            if (data != nullptr) {
                data += def.Size;
            }
        }
        Call(entry_.dbpp_update, cursorName_, update.get());
        sent = true;
    } catch (...) {
        if (!sent) {
            DropBlobVariablesQuietly(blobVars);
        }
        throw;
    }
    if (!FinishChange(&blobVars, false)) {
        return false;
    }
    if (recordSize_ > 0) {
        std::memcpy(OldRecord(), CurrentRecord(), static_cast<std::size_t>(recordSize_));
    }
    if (nullsSize_ > 0) {
        std::memcpy(OldNulls(), CurrentNulls(), static_cast<std::size_t>(nullsSize_));
    }
    BlobManager().Reset();
    return true;
}

bool TAsaSQL::Append() {
    const auto operation = BeginOperation();
    CheckCursorOpened();
    CheckCursorWritable();
    const std::int32_t count = FieldDefs().Count();
    TAsaDescriptor insert = NewDescriptorWithoutIndicators(static_cast<std::uint32_t>(count));
    insert.UseAll();
    const std::uint32_t changes = CursorChanges();
    TStringList blobVars;
    std::uint8_t* data = CurrentRecord();
    bool sent = false;
    try {
        for (std::int32_t c = 0; c < count; ++c) {
            const TVarnelFieldDef& def = *FieldDefs().Items(c);
            const dbl_sqlvar& described = outputDescriptor_.Variable(c);
            dbl_sqlvar& variable = insert.Variable(c);
            variable.sqlname = described.sqlname;
            const bool isLong = IsBlobFieldType(def.FieldType);
            if (!isLong) {
                variable.sqltype = described.sqltype;
                variable.sqllen = described.sqllen;
            }
            // Without indicators, a variable without data is NULL.
            if (!IsFieldNull(Variant::FromInteger(c))) {
                if (isLong) {
                    if (!SendLongColumn(def, changes)) {
                        DropBlobVariablesQuietly(blobVars);
                        return false;
                    }
                    blobVars.push_back(def.Name);
                    variable.sqltype = DBL_TYPE_VARIABLE;
                    variable.sqldata = const_cast<char*>(def.Name.c_str());
                } else {
                    variable.sqldata = data;
                }
            }
            if (data != nullptr) {
                data += def.Size;
            }
        }
        // The server returns the row as it stored it into row 0 of the buffer.
        Call(entry_.dbpp_put_into, cursorName_, insert.get(), outputDescriptor_.get());
        sent = true;
    } catch (...) {
        if (!sent) {
            DropBlobVariablesQuietly(blobVars);
        }
        throw;
    }
    if (Sqlca().sqlcode == DBL_TRUNCATED && OnlyLongColumnsTruncated()) {
        // The stored row comes back through the row buffer, where a long
        // column has a placeholder of 4 bytes: its value is read through its
        // stream, so cutting it there is no loss.
        Sqlca().sqlcode = 0;
        std::memcpy(Sqlca().sqlstate, "00000", sizeof Sqlca().sqlstate);
    }
    const std::int32_t code = Sqlca().sqlcode;
    const std::int32_t rows = Sqlca().sqlerrd[2];
    SaveError();
    DropBlobVariables(blobVars);
    if (code != DBL_NOT_FOUND) {
        bufferCount_ = std::clamp(rows, 0, fetchCount_);
        if (trimStrings_ && code >= 0) {
            TrimFetchedStrings();
        }
    } else {
        bufferCount_ = 0;
    }
    LoadCurrentRow();
    CommitIfAuto();
    bool result = RestoreError(WantExceptions());
    if (result) {
        result = CheckError(WantExceptions());
    }
    return result;
}

// The value goes from a copy: a handler inside the calls that send it may
// write the stream or free it.
bool TAsaSQL::SendLongColumn(const TVarnelFieldDef& def, std::uint32_t changes) {
    const TVarnelBlobStream& stream = BlobManager().StreamByName(def.Name);
    const std::vector<std::uint8_t> value(stream.Memory(), stream.Memory() + stream.Size());
    const bool loaded = LoadBlobVariable(def.Name, value.empty() ? nullptr : value.data(),
                                         static_cast<std::int32_t>(value.size()));
    // A send that failed says why itself (a lost connection, for one).
    if (loaded && CursorChanges() != changes) {
        DropBlobVariablesQuietly({def.Name});
        CheckCursorKept(changes);
    }
    return loaded;
}

bool TAsaSQL::OnlyLongColumnsTruncated() const {
    for (std::int32_t c = 0; c < FieldDefs().Count(); ++c) {
        const std::int16_t* indicator = outputDescriptor_.Variable(c).sqlind;
        if (indicator != nullptr && *indicator > 0 &&
            !IsBlobFieldType(FieldDefs().Items(c)->FieldType)) {
            return false;
        }
    }
    return true;
}

bool TAsaSQL::Delete() {
    const auto operation = BeginOperation();
    CheckCursorOpened();
    CheckCursorWritable();
    Call(entry_.dbpp_delete, cursorName_, nullptr, nullptr);
    return FinishChange(nullptr, false);
}

bool TAsaSQL::Lock() {
    const auto operation = BeginOperation();
    CheckCursorWritable();
    CheckCursorOpened();
    Call(entry_.dbpp_fetch, cursorName_, static_cast<std::int32_t>(DBL_FETCH_RELATIVE), 0, nullptr,
         0, static_cast<std::int32_t>(DBL_FETCH_LOCK));
    CheckError(WantExceptions());
    return LastErrorCode() >= 0;
}

} // namespace qel
