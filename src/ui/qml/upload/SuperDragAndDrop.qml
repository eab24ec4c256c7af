import QtQuick

// The drop area's placeholder box: 125 × 236 unless its host sizes it. It
// draws nothing; the upload views take dropped files with a DropArea of
// their own.
Item {
    objectName: "superDragAndDrop"
    implicitWidth: 125
    implicitHeight: 236
}
