#include "settings/print_settings.h"

namespace kav {

PrintSettings printSettings;
FileList fileList;

void setDefaults() {
  printSettings = PrintSettings{
      .outputName = "PRN",
      .outputStream = nullptr,
      .fontName = "Courier",
      .tabInterval = 8,
      .showSummary = false,
      .headerEnabled = true,
      .headerTitle = std::nullopt,
      .headerShowFileName = true,
      .headerShowPath = false,
      .headerShowPageNumber = true,
      .headerBorder = true,
      .headerGray = 1.0,
      .headerTextGray = 0.0,
      .topMargin = 0.5,
      .bottomMargin = 0.5,
      .leftMargin = 0.5,
      .rightMargin = 0.5,
      .imageMargin = 0.25,
      .paperHeight = 11.0,
      .paperWidth = 8.5,
      .lineWidth = 80,
      .widthGiven = false,
      .pageLength = 66,
      .lengthGiven = false,
      .orientation = 'P',
      .imagesPerSheet = 1,
      .imagesDown = 1,
      .imagesAcross = 1,
      .borderMode = 'P',
      .titlePending = false,
      .textEncoding = 'N',
      .paperGiven = false,
      .paperName = "Letter",
      .structured = false,
      .continueLines = false,
      .lineNumbers = false,
  };
  fileList.entries.clear();
}

}  // namespace kav
