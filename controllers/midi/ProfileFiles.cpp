/*
 * Turns a path into an ordered list of files, reads a file of an import into XML, and writes
 * profile text back to disk. An import takes its list from importFiles, which hands folders to
 * filesIn and so to sortByPath; forEachImportFile in the header then passes each entry to
 * readImportFile. Failures come back as empty lists, null or false, and the two functions that
 * take an errors array also add one German or file-specific line to it. No state is kept between
 * calls; errors belongs to the caller and is only appended to.
 */
#include "controllers/midi/ProfileFiles.h"

#include "controllers/midi/ControllerXml.h"
#include "core/UnopenableFile.h"

#include <algorithm>

namespace profilefiles
{
void sortByPath (juce::Array<juce::File>& files)
{
    // std::sort does not keep equal elements in their former order, so the comparison must never
    // call two different paths equal. "A.xml" and "a.xml" tie when case is ignored; the exact
    // comparison then puts "A.xml" first, whatever order the disk listed them in.
    std::sort (files.begin(), files.end(),
               [] (const juce::File& a, const juce::File& b)
               {
                   const auto c = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
                   return c != 0 ? c < 0 : a.getFullPathName() < b.getFullPathName();
               });
}

juce::Array<juce::File> filesIn (const juce::File& folder, const juce::String& pattern, bool recursive)
{
    // A default File has an empty path and stands for "no folder set", which gives an empty list
    // just as a missing folder does.
    if (folder == juce::File() || !folder.isDirectory())
        return {};
    auto files = folder.findChildFiles (juce::File::findFiles, recursive, pattern,
                                        juce::File::FollowSymlinks::noCycles);
    // findChildFiles promises no order, and load order decides which of two profiles with the same
    // id wins, since ProfileList::install lets the later one replace the earlier.
    sortByPath (files);
    return files;
}

// An empty result can mean a wrong path or a folder without matches; reportMissing tells the two
// apart, as it adds an error only for the first.
juce::Array<juce::File> importFiles (const juce::File& fileOrFolder, const juce::String& pattern)
{
    if (fileOrFolder.getFullPathName().isEmpty())
        return {};
    if (fileOrFolder.isDirectory())
        return filesIn (fileOrFolder, pattern, true);
    if (fileOrFolder.existsAsFile())
        return { fileOrFolder };
    return {};
}
bool reportMissing (const juce::File& fileOrFolder, juce::StringArray& errors)
{
    const auto path = fileOrFolder.getFullPathName();
    // An empty path counts as missing too, and its error line then ends after the colon.
    if (path.isNotEmpty() && (fileOrFolder.isDirectory() || fileOrFolder.existsAsFile()))
        return false;
    errors.add ("Datei oder Ordner nicht gefunden: " + path);
    return true;
}

bool writeIntoFolder (const juce::File& folder, const juce::String& fileName, const juce::String& text)
{
    if (folder == juce::File())
        return false;
    // createDirectory runs only when the folder is not there yet; a plain file of the same name in
    // its place makes it fail, and nothing is written.
    if (!folder.isDirectory() && !folder.createDirectory().wasOk())
        return false;
    return controllerxml::replaceFileWithText (folder.getChildFile (fileName), text);
}

// The checks run from the most specific reason to the most general, and the first that applies
// ends the read, so a refused file adds exactly one error line. On success errors stays untouched
// and the caller owns the tree.
std::unique_ptr<juce::XmlElement> readImportFile (const juce::File& file,
                                                  const juce::String& unreadableEnding, const char* rootTag,
                                                  int schemaVersion, juce::StringArray& errors)
{
    const auto name = file.getFileName();
    // Tested before the file is opened, so a name that cannot be read is reported as such and not
    // as bad XML.
    if (kelvo::hasUnreadableName (file))
    {
        errors.add (kelvo::unreadableNameReason + name);
        return nullptr;
    }
    auto problem = controllerxml::Problem::none;
    auto xml = controllerxml::parseFile (file, &problem);
    // Must come before the null check, or a refused document type could be reported with the
    // general unreadableEnding.
    if (problem == controllerxml::Problem::documentType)
    {
        errors.add (name + controllerxml::documentTypeEnding);
        return nullptr;
    }
    if (xml == nullptr)
    {
        errors.add (name + unreadableEnding);
        return nullptr;
    }
    // A null rootTag skips the schema test, for formats that carry no profile schema of this
    // program. The null check above has to stay first because xml is dereferenced here.
    if (rootTag != nullptr && controllerxml::isNewerSchema (*xml, rootTag, schemaVersion))
    {
        errors.add (name + controllerxml::newerSchemaEnding);
        return nullptr;
    }
    return xml;
}
} // namespace profilefiles
