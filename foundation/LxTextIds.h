// LxTextIds: the numbers of the language files' texts that the program looks up, by name.
//
// A number is the key of a text in every language file's [Strings] section and never changes;
// the name says what the text is. Code asks for texts by these names (GetLocalString(TextOpen)),
// and the language files' test checks that every number listed here is present, so a text
// named here cannot be missing from a language file.
#pragma once

#include <cstdint>

// X(Name, Number) for every text, grouped by the part of the program that shows it.
#define LX_TEXT_IDS(X)                        \
  /* Shared buttons and names */              \
  X(TextOk, 1)                                \
  X(TextCancel, 2)                            \
  X(TextUntitled, 74)                         \
  X(TextStart, 75)                            \
  X(TextProgramName, 156)                     \
  X(TextDataFolderMissing, 3340)              \
  X(TextDialogOk, 3001)                       \
  X(TextDialogCancel, 3002)                   \
  /* Plug-in mode */                          \
  X(TextExchangeWriteFailed, 3180)            \
  X(TextPluginGetDataError, 3181)             \
  X(TextPluginTempFileError, 3182)            \
  X(TextPluginExecuteError, 3183)             \
  X(TextPluginErrorCode, 3184)                \
  X(TextPluginGetOutDataError, 3185)          \
  X(TextPluginTransferError, 3186)            \
  X(TextPluginDamagedFile, 3187)              \
  X(TextPluginErrorCaption, 3188)             \
                                              \
  /* Main window, menus and toolbars */       \
  X(TextFileMenu, 10)                         \
  X(TextExit, 23)                             \
  X(TextViewMenu, 34)                         \
  X(TextLanguageMenu, 41)                     \
  X(TextHelpMenu, 46)                         \
  X(TextMenuBar, 161)                         \
  X(TextToolbarsMenu, 163)                    \
  X(TextTools, 176)                           \
                                              \
  /* Documents: files, editing, messages */   \
  X(TextOpen, 12)                             \
  X(TextClose, 13)                            \
  X(TextSave, 15)                             \
  X(TextSaveAs, 16)                           \
  X(TextEditMenu, 24)                         \
  X(TextUndo, 25)                             \
  X(TextRedo, 26)                             \
  X(TextAskSaveChanges, 94)                   \
  X(TextAllSupportedFormats, 146)             \
  X(TextAllFiles, 147)                        \
  X(TextStandardToolbar, 162)                 \
  X(TextAskReplaceFile, 164)                  \
  X(TextUndoAll, 168)                         \
  X(TextRedoAll, 169)                         \
  X(TextCannotOpenFile, 1030)                 \
  X(TextHistorySpillFailed, 3341)             \
                                              \
  /* Scanner */                               \
  X(TextNoScanner, 3230)                      \
  X(TextScannerCannotOpen, 3231)              \
  X(TextScanCancelled, 3232)                  \
  X(TextScanStopped, 3233)                    \
  X(TextScanUnsupported, 3234)                \
  X(TextScanning, 3235)                       \
  X(TextScanDevice, 3236)                     \
  X(TextScanVendor, 3237)                     \
  X(TextScanModel, 3238)                      \
  X(TextScanNotStored, 3239)                  \
  X(TextScanResolution, 3280)                 \
  X(TextScanColourMode, 3281)                 \
  X(TextScanDpi, 3282)                        \
  X(TextScanPreview, 3283)                    \
  X(TextScanScan, 3284)                       \
  X(TextScanWholeArea, 3285)                  \
  X(TextScanAreaHint, 3286)                   \
  X(TextScanModeColour, 3287)                 \
  X(TextScanModeGrey, 3288)                   \
  X(TextScanModeLineart, 3289)                \
  X(TextScanModeHalftone, 3290)               \
                                              \
  /* Image document and graphics editor */    \
  X(TextScanner, 17)                          \
  X(TextZoomIn, 98)                           \
  X(TextZoomOut, 99)                          \
  X(TextAcquireImage, 101)                    \
  X(TextSelectSource, 102)                    \
  X(TextActualSize, 133)                      \
  X(TextActualSizeOneToOne, 166)              \
  X(TextBestFit, 178)                         \
  X(TextFormat, 215)                          \
  X(TextHostImage, 500)                       \
  X(TextDimensions, 504)                      \
  X(TextCamera, 518)                          \
  X(TextDateTaken, 519)                       \
  X(TextShowOriginalHint, 2000)               \
  X(TextOriginal, 2100)                       \
  X(TextOriginalHeld, 392)                    \
  X(TextCorrectedReleased, 393)               \
  X(TextShowPhotosUpright, 3120)              \
  X(TextColourManagedDisplay, 3400)           \
  X(TextImageProfileDamaged, 3401)            \
  X(TextDisplayProfileDamaged, 3402)          \
  X(TextPreviousImage, 2104)                  \
  X(TextNextImage, 2105)                      \
                                              \
  /* Demonstrations */                        \
  X(TextDemonstrations, 37)                   \
  X(TextDemoStopQuestion, 172)                \
  X(TextDemoCloseDocuments, 173)              \
  X(TextDemoFinished, 725)                    \
  X(TextDemoShowAtStartup, 802)               \
  X(TextDemoSelect, 910)                      \
  X(TextDemoEscStops, 2925)                   \
                                              \
  /* JPEG options */                          \
  X(TextJpegOptions, 205)                     \
  X(TextJpegAlwaysShow, 206)                  \
  X(TextJpegQuality, 207)                     \
  X(TextJpegQualityLow, 208)                  \
  X(TextJpegQualityMedium, 209)               \
  X(TextJpegQualityHigh, 210)                 \
  X(TextJpegQualityVeryHigh, 211)             \
  X(TextJpegQualityMaximum, 212)              \
  X(TextJpegSmallerFile, 213)                 \
  X(TextJpegBetterQuality, 214)               \
  X(TextImageOptions, 3300)                   \
  X(TextLossless, 3301)                       \
  X(TextFramesNote, 3302)                     \
  X(TextJpegEnterQuality, 216)                \
                                              \
  /* Printing */                              \
  X(TextPrint, 21)                            \
  X(TextPrintScale, 35)                       \
  X(TextPrintTop, 148)                        \
  X(TextPrintLeft, 149)                       \
  X(TextNoPrinter, 170)                       \
  X(TextAddPrinterQuestion, 171)              \
  X(TextMillimetres, 509)                     \
  X(TextCentimetres, 510)                     \
  X(TextPrinterSetup, 524)                    \
  X(TextPositionAndSize, 746)                 \
  X(TextPrintCenter, 757)                     \
  X(TextPrintScaleToFit, 758)                 \
  X(TextInches, 759)                          \
  X(TextPoints, 760)                          \
  X(TextPrintDoesNotFit, 761)                 \
                                              \
  /* Help, about and update check */          \
  X(TextAbout, 47)                            \
  X(TextCredits, 53)                          \
  X(TextWebSite, 54)                          \
  X(TextSupport, 56)                          \
  X(TextInformation, 107)                     \
  X(TextHelpContents, 128)                    \
  X(TextTechnicalSupport, 131)                \
  X(TextGettingStarted, 165)                  \
  X(TextSystem, 167)                          \
  X(TextCheckForUpdates, 3020)                \
  X(TextNoNewerVersion, 3021)                 \
  X(TextNewerVersionBefore, 3022)             \
  X(TextNewerVersionAfter, 3023)              \
  X(TextPrintPreview, 3200)                   \
  X(TextPrintToPrinter, 3201)                 \
  X(TextPrintToPdfFile, 3202)                 \
  X(TextUpdateFailed, 3203)                   \
  X(TextUpdateNoAddress, 3204)                \
  X(TextHelpWindow, 3205)                     \
  X(TextHelpBack, 3206)                       \
  X(TextHelpForward, 3207)                    \
  X(TextHelpHome, 3208)                       \
  X(TextHelpPageMissing, 3209)                \
  X(TextSysProgramVersion, 3210)              \
  X(TextSysOperatingSystem, 3211)             \
  X(TextSysLibraries, 3212)                   \
  X(TextSysProcessor, 3213)                   \
  X(TextSysVectorExtensions, 3214)            \
  X(TextSysMemory, 3215)                      \
  X(TextSysDisplay, 3216)                     \
  X(TextSysCopy, 3217)                        \
  X(TextCreditsPicture, 3218)                 \
  X(TextCreditsBuiltWith, 3219)               \
  X(TextPrintFailed, 3220)                    \
  X(TextSysVectorPath, 3221)                  \
                                              \
  /* Lighting and Local contrast */           \
  X(TextVolume, 535)                          \
  X(TextContrast, 558)                        \
  X(TextActions, 2810)                        \
  X(TextFinishingOk, 2905)                    \
  X(TextLighting, 2907)                       \
  X(TextLightenTo, 2909)                      \
  X(TextLighten, 2910)                        \
  X(TextMinimum, 2911)                        \
  X(TextMaximum, 2912)                        \
  X(TextDefaultSettings, 2913)                \
  X(TextShowExplanation, 2914)                \
  X(TextExplainReducedPreview, 2915)          \
  X(TextExplainChooseSettings, 2916)          \
  X(TextExplainClickBefore, 2917)             \
  X(TextExplainClickAfter, 2918)              \
  X(TextExplainPreviewFollows, 2919)          \
  X(TextExplainOkOrCancel, 2920)              \
  X(TextSettings, 2921)                       \
  X(TextLocalContrast, 3030)                  \
                                              \
  /* Colour adjustment */                     \
  X(TextRed, 540)                             \
  X(TextGreen, 541)                           \
  X(TextBlue, 542)                            \
  X(TextBrightness, 550)                      \
  X(TextSaturation, 552)                      \
  X(TextGamma, 559)                           \
  X(TextAdjustmentAll, 2018)                  \
  X(TextAdjustment, 2459)                     \
  X(TextAdjustmentSettings, 2924)             \
  X(TextHistogram, 3050)                      \
                                              \
  /* Noise reduction */                       \
  X(TextNoiseReduction, 3010)                 \
  X(TextNoiseReductionMethod, 3011)           \
  X(TextNoiseWeak, 3012)                      \
  X(TextNoiseNormal, 3013)                    \
  X(TextNoiseStrong, 3014)                    \
  X(TextNoiseManual, 3015)                    \
  X(TextNoiseSigma, 3016)                     \
  X(TextNoiseNoMemory, 3017)                  \
  X(TextNoiseNoneFound, 3018)                 \
                                              \
  /* Resize, rotation and crop */             \
  X(TextResize, 108)                          \
  X(TextCrop, 135)                            \
  X(TextWidth, 505)                           \
  X(TextHeight, 506)                          \
  X(TextShowMoreOptions, 2019)                \
  X(TextHideOptions, 2020)                    \
  X(TextRotationAndFlip, 2024)                \
  X(TextRotateRight, 2025)                    \
  X(TextRotateLeft, 2026)                     \
  X(TextNewSize, 2027)                        \
  X(TextConstrainProportions, 2028)           \
  X(TextFlipVertical, 2109)                   \
  X(TextFlipHorizontal, 2110)                 \
  X(TextFreeRotation, 2822)                   \
  X(TextScreenResolution, 2890)               \
  X(TextCropHint, 2900)                       \
  X(TextSidesRatio, 2901)                     \
  X(TextCropLoose, 2902)                      \
  X(TextPhotoFormats, 2903)                   \
  X(TextScreenFormats, 2904)                  \
  X(TextAutoCropWhenFinishing, 2906)          \
  X(TextRotationHint, 3100)                   \
  X(TextRotationNoMemory, 3101)               \
  X(TextRotationAngle, 3102)                  \
                                              \
  /* Text tool */                             \
  X(TextFont, 151)                            \
  X(TextFontSize, 154)                        \
  X(TextTextColor, 2012)                      \
  X(TextTextTool, 2864)                       \
  X(TextBoldShort, 2870)                      \
  X(TextBold, 2871)                           \
  X(TextItalicShort, 2872)                    \
  X(TextItalic, 2873)                         \
  X(TextUnderlineShort, 2874)                 \
  X(TextUnderline, 2875)                      \
  X(TextStrikeoutShort, 2876)                 \
  X(TextStrikeout, 2877)                      \
  X(TextColorSelected, 2880)                  \
  X(TextColorInverted, 2881)                  \
  X(TextMaximumContrast, 2882)                \
  X(TextColorBlack, 3140)                     \
  X(TextColorMaroon, 3141)                    \
  X(TextColorGreen, 3142)                     \
  X(TextColorOlive, 3143)                     \
  X(TextColorNavy, 3144)                      \
  X(TextColorPurple, 3145)                    \
  X(TextColorTeal, 3146)                      \
  X(TextColorGray, 3147)                      \
  X(TextColorSilver, 3148)                    \
  X(TextColorRed, 3149)                       \
  X(TextColorLime, 3150)                      \
  X(TextColorYellow, 3151)                    \
  X(TextColorBlue, 3152)                      \
  X(TextColorFuchsia, 3153)                   \
  X(TextColorAqua, 3154)                      \
  X(TextColorWhite, 3155)                     \
  X(TextColorMoneyGreen, 3156)                \
  X(TextColorSkyBlue, 3157)                   \
  X(TextColorCream, 3158)                     \
  X(TextColorMediumGray, 3159)                \
  X(TextOpenFailMissing, 3240)                \
  X(TextOpenFailEmpty, 3241)                  \
  X(TextOpenFailNotImage, 3242)               \
  X(TextOpenFailDamaged, 3243)                \
  X(TextOpenFailUnsupported, 3244)            \
  X(TextNoPictureHint, 3245)                  \
  X(TextOpenFailNotFound, 3260)               \
  X(TextSaveFailed, 3261)                     \
  X(TextSystemReports, 3262)                  \
  X(TextSaveEncodeFailed, 3263)               \
  X(TextAskReplaceLosing, 3264)               \
  X(TextLossHighBitDepth, 3265)               \
  X(TextLossAlpha, 3266)                      \
  X(TextLossPages, 3267)                      \
  X(TextAskReplaceAnyway, 3268)               \
  X(TextOpenFailTooLarge, 3269)               \
  X(TextFolder, 3291)                         \
  X(TextTextToolHint, 3160)

// The underlying type is int32_t and each enumerator's value is its language-file number, so a
// TLxTextId can be passed on as the text's key. The same X list also feeds LxTextIds below, so
// adding or removing a line changes both together. C++ accepts two names with the same number, so
// a duplicate number would compile and appear twice in the array.
enum TLxTextId : int32_t
{
// Expands each X(Name, Number) entry to "Name = Number,"; the comma after the last enumerator is
// legal, and the macro is undefined straight after use so it cannot clash elsewhere.
#define LX_TEXT_ID_ENUMERATOR(Name, Number) Name = Number,
  // One enumerator per listed entry, in list order; the order does not affect the values, which
  // come only from the numbers.
  LX_TEXT_IDS(LX_TEXT_ID_ENUMERATOR)
#undef LX_TEXT_ID_ENUMERATOR
};

// Every named text, in the order above.
inline constexpr TLxTextId LxTextIds[] = {
#define LX_TEXT_ID_ELEMENT(Name, Number) Name,
    LX_TEXT_IDS(LX_TEXT_ID_ELEMENT)
#undef LX_TEXT_ID_ELEMENT
};
