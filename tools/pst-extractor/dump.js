// Prints the folders and items of a .pst as JSON lines, read with the
// pst-extractor package: one line per folder and one per item with its
// subject, message class and a few contact/task/appointment fields (a
// contact's birthday and categories among them).
// Usage: node dump.js FILE
const { PSTFile } = require('pst-extractor');

// The item's categories. The package's colorCategories answers an empty
// list whatever the item holds, so the value is read here: a multi-valued
// string, that is a count, an offset per string (from the value's start)
// and the UTF-16LE strings, all little-endian.
function categories(item) {
  const entry = item.pstTableItems && item.pstTableItems.get(PSTFile.getPublicStringToIdMapItem('Keywords'));
  const data = entry && entry.data;
  if (!data || data.length < 4) return [];
  const count = data.readUInt32LE(0);
  if (data.length < 4 + 4 * count) return [];
  const names = [];
  for (let i = 0; i < count; i++) {
    const start = data.readUInt32LE(4 + 4 * i);
    const end = i + 1 < count ? data.readUInt32LE(8 + 4 * i) : data.length;
    if (start > end || end > data.length) return [];
    names.push(data.toString('utf16le', start, end));
  }
  return names;
}

function walk(folder, path, out) {
  out.push({ folder: path, items: folder.contentCount, subfolders: folder.hasSubfolders });
  if (folder.contentCount > 0) {
    let item = folder.getNextChild();
    while (item != null) {
      const row = { folder: path, messageClass: item.messageClass, subject: item.subject };
      if (item.messageClass.startsWith('IPM.Contact')) {
        row.givenName = item.givenName;
        row.surname = item.surname;
        row.email1 = item.email1EmailAddress;
        row.companyName = item.companyName;
        row.birthday = item.birthday;
        row.categories = categories(item);
      }
      if (item.messageClass.startsWith('IPM.Task')) row.taskStatus = item.taskStatus;
      if (item.messageClass.startsWith('IPM.Appointment')) row.location = item.location;
      row.attachments = [];
      for (let i = 0; i < item.numberOfAttachments; i++) {
        const a = item.getAttachment(i);
        row.attachments.push({ name: a.longFilename || a.filename, size: a.filesize });
      }
      row.recipients = [];
      for (let i = 0; i < item.numberOfRecipients; i++) row.recipients.push(item.getRecipient(i).emailAddress);
      out.push(row);
      item = folder.getNextChild();
    }
  }
  if (folder.hasSubfolders) for (const child of folder.getSubFolders()) walk(child, path + '/' + child.displayName, out);
}

const file = new PSTFile(process.argv[2]);
const out = [{ store: file.getMessageStore().displayName }];
walk(file.getRootFolder(), '', out);
for (const line of out) console.log(JSON.stringify(line));
