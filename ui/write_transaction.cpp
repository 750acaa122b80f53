// The window's side of the writes: the record collected from its controls
// goes to the session's transaction, and what came of it goes to the status
// line. The session asks and tells through the window's boxes.
#include "ui/orvane_dlg.h"
#include "ui/window_texts.h"

namespace kelm9d {

void COrvaneDlg::OnWrite() {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    SetStatus(text::kSendWrite);
    if (const std::optional<DetectorParams> record =
            WriteParameters(ParamWriteMode::WorkingMemory)) {
        ShowWriteResult(session_.Write(ParamWriteMode::WorkingMemory, *record));
    }
}

void COrvaneDlg::OnWriteRom() {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    SetStatus(text::kSendWriteRom);
    if (const std::optional<DetectorParams> record = WriteParameters(ParamWriteMode::Rom)) {
        ShowWriteResult(session_.Write(ParamWriteMode::Rom, *record));
    } else if (lastOutcome_.kind == OutcomeKind::kFailed) {
        SetStatus(text::kWriteRomFailed);  // a check stopped it: no frame, no acknowledgement
    }
}

bool COrvaneDlg::RefuseWithoutParameterSet(ParamWriteMode mode) {
    if (windowRecord_) {
        return false;
    }
    // Every slot the window does not feed would go out as it stands, zeros
    // or an answer nobody was shown, and overwrite the detector's own.
    MessageBox(text::kReadBeforeWriting);
    SetStatus(mode == ParamWriteMode::Rom ? text::kWriteRomFailed : text::kWriteFailed);
    SetOutcome(OutcomeKind::kRefused, text::kReadBeforeWriting);
    return true;
}

void COrvaneDlg::ShowWriteResult(const SessionWrite& result) {
    writeReport_ = result.report;
    if (result.status != nullptr) {
        SetStatus(result.status);
    }
    SetOutcome(result.outcome.kind, result.outcome.reason);
}

Reply COrvaneDlg::Ask(const Question& question) {
    if (answerer_) {
        return answerer_(question);
    }
    return {AskYesNo(question.text, static_cast<int>(question.id)), ""};
}

void COrvaneDlg::Tell(const Notice& notice) {
    MessageBox(notice.text);
}

void COrvaneDlg::RestoreFromFile(const std::string& path, ParamWriteMode mode) {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    if (!detectorPort_) {
        SetOutcome(OutcomeKind::kNotRun, "disabled");
        return;
    }
    SetStatus(mode == ParamWriteMode::Rom ? text::kSendWriteRom : text::kSendWrite);
    ShowWriteResult(session_.Restore(path, mode));
}

void COrvaneDlg::VerifyAgainstFile(const std::string& path) {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    if (!detectorPort_) {
        SetOutcome(OutcomeKind::kNotRun, "disabled");
        return;
    }
    ShowWriteResult(session_.Verify(path));
}

void COrvaneDlg::BackupToFile(const std::string& path) {
    SetOutcome(OutcomeKind::kNotRun);
    writeReport_ = {};
    if (!detectorPort_) {
        SetOutcome(OutcomeKind::kNotRun, "disabled");
        return;
    }
    ShowWriteResult(session_.SaveBackup(path));
}

}  // namespace kelm9d
