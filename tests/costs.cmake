# Included by CTest in every test folder after its GoogleTest cases are
# known: the longest cases get a cost, so that a first run (a fresh clone,
# with no timings of its own yet) starts them right after the scenarios on
# Xvfb rather than last, where one of them alone would keep the others'
# processors idle.  A name no folder holds is passed over; a case of a
# parameter is named with the value GoogleTest lists.  The costs are
# their lengths in seconds on a loaded machine; later runs use their own.
foreach(entry
    "Numbers/KilledStation.AStationKilledWhileFinishingADeadGroupLeavesNoNumberTwice/Rete  # GetParam() = 4-byte object <01-00 00-00>=170"
    "Numbers/KilledStation.AStationKilledWhileFinishingADeadGroupLeavesNoNumberTwice/Locale  # GetParam() = 4-byte object <02-00 00-00>=170"
    "GridExport.CalcSavesAsPdfXlsAndHtml=170"
    "GridExport.TableColumnsOemTextSelectionAndTheClipboardLeftAlone=138"
    "CrashSafety/KilledReceipts.AMonthKilledPartWayIsRegisteredAgainOnce/Rete  # GetParam() = 4-byte object <01-00 00-00>=131"
    "CrashSafety/KilledReceipts.AMonthKilledPartWayIsRegisteredAgainOnce/Locale  # GetParam() = 4-byte object <02-00 00-00>=95"
    "CrashSafety.AFailedWriteLeavesNothingHalfWritten=90"
    "Emf.AnOutsideReaderOpensThePage=75"
    "GridExport.PicturesOfAnImageColumnAreInTheSheet=74"
    "XReportTest.LibreOfficeOpensTheExport=74"
    "GridReport.TheSpreadsheetOfTheReportKeepsAccents=73"
    "GridExport.TheWorkbookOpensInLibreOfficeWithValuesFormatsAndSums=71"
    "GridExport.GroupedExportHasSubtotalsPerGroup=70"
    "ClosingKill.BeforeOrAfterNeverBetween=69"
    "FileXlsTest.LibreOfficeReadsTheFile=68"
    "Rtf.OpensInLibreOffice=61"
    "CrashSafety.KilledAtRandomTheJournalIsWholeAfterRecovery=43"
    "VatKill.ARunKilledPartWayIsReplacedOnceByAStationStillInside=31"
    "CdxKilledUpdate.EveryWriteOfAnUpdateLeavesItWholeOrAbsent=26"
    "CdxUpdate.KeysOfABatchInAnyOrderMatchASortedModel=25"
    "ReadView.ATableOfManyPiecesReadsTheSameInEveryOrder=22"
    "VatKill.StoreAndVentilationAreOneRunAfterAKill=21")
  string(FIND "${entry}" "=" eq REVERSE)
  string(SUBSTRING "${entry}" 0 ${eq} name)
  math(EXPR from "${eq} + 1")
  string(SUBSTRING "${entry}" ${from} -1 cost)
  set_tests_properties("${name}" PROPERTIES COST ${cost})
endforeach()
