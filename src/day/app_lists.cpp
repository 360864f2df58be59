// The built-in program lists: what the system knows to be work, play or neither. Each is
// matched against both the program key and the display name.
#include "day/classifier.h"

namespace {

std::string_view const work_app_names[] = {
    "Adobe Premiere Pro", "After Effects", "Photoshop", "Illustrator", "Lightroom",
    "Adobe Audition", "InDesign", "Adobe Media Encoder", "Adobe Acrobat", "Acrobat",
    "Adobe Bridge", "Adobe Animate", "Adobe Character Animator", "Adobe Dreamweaver",
    "Adobe Substance 3D Painter", "Adobe Fresco", "Adobe XD", "CapCut", "DaVinci Resolve",
    "Final Cut Pro", "Figma", "Blender", "Cinema 4D", "Canva", "Clipchamp", "OBS Studio",
    "TikTok LIVE Studio", "FL Studio", "Audacity", "Camtasia", "Filmora", "Krita",
    "CLIP STUDIO PAINT", "SketchUp", "AutoCAD", "WINWORD", "Microsoft Word", "EXCEL",
    "Microsoft Excel", "POWERPNT", "Microsoft PowerPoint", "OUTLOOK", "Microsoft Outlook",
    "olk", "Microsoft Teams", "ms-teams", "OneNote", "ONENOTE", "MSACCESS",
    "Microsoft Access", "MSPUB", "Microsoft Publisher", "VISIO", "WINPROJ",
    "Power BI Desktop", "PBIDesktop", "Microsoft To Do", "Power Automate", "Calculator",
    "CalculatorApp", "LINE", "Slack", "Zoom", "Webex", "Lark", "Feishu", "WPS Office", "wps",
    "LibreOffice", "soffice", "Foxit PDF Editor", "Foxit PDF Reader", "Nitro PDF Pro",
    "PDF-XChange Editor", "Notion", "Obsidian", "ChatGPT", "Claude", "Perplexity", "Code",
    "Visual Studio Code", "Cursor", "Xcode", "Android Studio", "Windows Terminal", "Pages",
    "Numbers", "Keynote",
};

std::string_view const work_app_exes[] = {
    "AfterFX", "Adobe Premiere Pro", "Adobe Media Encoder", "Photoshop", "Illustrator",
    "InDesign", "Lightroom", "lightroom", "Audition", "Acrobat", "AcroRd32", "Adobe Bridge",
    "Animate", "Adobe Animate", "Character Animator", "Dreamweaver",
    "Adobe Substance 3D Painter", "Adobe Substance 3D Designer", "Fresco", "Adobe XD",
    "Adobe Premiere Rush", "Adobe Express", "Resolve", "Fusion", "CapCut", "JianyingPro",
    "VEGAS Pro", "vegas200", "vegas210", "vegas220", "Filmora", "Wondershare Filmora",
    "Camtasia", "CamtasiaStudio", "Clipchamp", "obs64", "obs32", "TikTok LIVE Studio",
    "Streamlabs OBS", "Streamlabs Desktop", "Audacity", "reaper", "FL64", "FL",
    "Ableton Live 12 Suite", "Ableton Live 11 Suite", "Studio One", "Cubase14", "Canva",
    "Figma", "blender", "Cinema 4D", "3dsmax", "SketchUp", "acad", "Revit", "Rhino", "Krita",
    "CLIPStudioPaint", "clipstudiopaint", "Affinity Photo 2", "Affinity Designer 2",
    "Affinity Publisher 2", "Lightroom Classic", "RobloxStudioBeta", "UnrealEditor", "Unity",
    "HandBrake", "MediaInfo", "Topaz Video AI", "Topaz Photo AI", "Blackmagic RAW Player",
    "Fairlight Studio Utility", "WINWORD", "EXCEL", "POWERPNT", "OUTLOOK", "olk", "ONENOTE",
    "onenoteim", "MSACCESS", "MSPUB", "VISIO", "WINPROJ", "ms-teams", "Teams", "PBIDesktop",
    "PAD.Console.Host", "Todo", "CalculatorApp", "Whiteboard", "OneDrive", "LINE", "Slack",
    "Zoom", "CiscoCollabHost", "webex", "Lark", "Feishu", "Teams (work or school)", "wps",
    "et", "wpp", "wpspdf", "soffice", "soffice.bin", "FoxitPDFEditor", "FoxitPDFReader",
    "FoxitPhantomPDF", "NitroPDF", "PDFXEdit", "PDFXCview", "Express", "TeamViewer",
    "AnyDesk", "mstsc", "Notion", "Notion Calendar", "Obsidian", "ChatGPT", "Claude",
    "Perplexity", "Copilot", "Code", "Cursor", "Windsurf", "devenv", "idea64", "pycharm64",
    "webstorm64", "rider64", "studio64", "sublime_text", "notepad++", "WindowsTerminal",
    "Postman", "GitHubDesktop", "Trello", "ClickUp", "Miro", "Todoist", "Evernote",
    "TradingView",
};

std::string_view const play_apps[] = {
    "TikTok", "Netflix", "Instagram", "Facebook", "Twitter", "Twitch", "Disney+",
    "Prime Video", "YouTube", "RobloxPlayerBeta", "Roblox", "League of Legends",
    "LeagueClient", "VALORANT-Win64-Shipping", "VALORANT", "cs2", "dota2",
    "FortniteClient-Win64-Shipping", "GenshinImpact", "StarRail", "ZenlessZoneZero",
    "Minecraft", "MinecraftLauncher", "TLauncher", "RocketLeague", "GTA5", "GTA5_Enhanced",
    "eldenring", "r5apex", "Overwatch", "TslGame", "FC25", "FC26", "project8", "Deadlock",
    "Marvel-Win64-Shipping", "Marvel Rivals", "Pummel Party", "Solitaire",
    "MY HERO ULTRA RUMBLE", "RiotClientServices",
};

// Names this program itself twice.
std::string_view const neutral_apps[] = {
    "explorer", "Discord", "WhatsApp", "Telegram", "Messenger", "Spotify", "steam",
    "steamwebhelper", "EpicGamesLauncher", "Battle.net", "UbisoftConnect", "upc",
    "SystemSettings", "Taskmgr", "ORVEN", "orven-desktop", "Everything", "Rainmeter",
    "livelywpf", "Lively", "PowerToys", "NVIDIA app", "ArmouryCrate", "StreamDeck",
    "SnippingTool", "Photos", "Notepad", "AvastUI", "SecHealthUI",
};

}

AppList const WORK_APP_NAMES = work_app_names;
AppList const WORK_APP_EXES = work_app_exes;
AppList const PLAY_APPS = play_apps;
AppList const NEUTRAL_APPS = neutral_apps;
