// The names of the ways a row's run ends, as the trace writes them.
#include "app/row_outcome.h"

// Maps each outcome to a string literal spelled exactly like its enumerator, so the pointer stays
// valid for the whole run and the caller must not free it. The switch has no default, which lets a
// compiler that checks enum switches warn when a new enumerator gets no case here.
const char* RowOutcomeName(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::Ok:
            return "Ok";
        case RowOutcome::OkWrittenIntoHeldOutput:
            return "OkWrittenIntoHeldOutput";
        case RowOutcome::WaitingForHolder:
            return "WaitingForHolder";
        case RowOutcome::HeldToTheEnd:
            return "HeldToTheEnd";
        case RowOutcome::ListedSourceInTheWay:
            return "ListedSourceInTheWay";
        case RowOutcome::OutputListedDuringEncode:
            return "OutputListedDuringEncode";
        case RowOutcome::KeptEncodeInTheWay:
            return "KeptEncodeInTheWay";
        case RowOutcome::OutputNotWritable:
            return "OutputNotWritable";
        case RowOutcome::OutputNameRefused:
            return "OutputNameRefused";
        case RowOutcome::OutputIsAFolder:
            return "OutputIsAFolder";
        case RowOutcome::FolderGone:
            return "FolderGone";
        case RowOutcome::OutputRefused:
            return "OutputRefused";
        case RowOutcome::SupersededByALaterRow:
            return "SupersededByALaterRow";
        case RowOutcome::WriteIntoHeldOutputFailed:
            return "WriteIntoHeldOutputFailed";
        case RowOutcome::FolderNotWritable:
            return "FolderNotWritable";
        case RowOutcome::FfmpegDidNotStart:
            return "FfmpegDidNotStart";
        case RowOutcome::FfmpegFailed:
            return "FfmpegFailed";
        case RowOutcome::DiskFull:
            return "DiskFull";
        case RowOutcome::FfmpegHung:
            return "FfmpegHung";
        case RowOutcome::EndedShort:
            return "EndedShort";
        case RowOutcome::RowDeleted:
            return "RowDeleted";
        // Also the name of a default-constructed RowReport, whose outcome starts as Stopped until
        // something else is set.
        case RowOutcome::Stopped:
            return "Stopped";
    }
    // Reached only by a value outside the enumerators, which run from 0 (Ok) to 21 (Stopped): a
    // cast from 22 ends here, and the caller still gets a printable string, not null.
    return "?";
}
