// Prints the folders and items of a .pst as JSON lines, read with the
// pst-extractor package: one line per folder and one per item with its
// subject, message class and a few contact/task/appointment fields.
// Contacts also list the raw categories property: pst-extractor's own
// colorCategories reads another layout than a multi-valued string has.
// Usage: node dump.js FILE
const { PSTFile } = require('pst-extractor');

// The names of the public "Keywords" property: a count, the offsets of the
// values (32-bit little-endian, from the start of the data), UTF-16 texts.
function categories(item) {
  const id = PSTFile.getPublicStringToIdMapItem('Keywords');
  const value = item.pstTableItems && item.pstTableItems.get(id);
  if (!value || value.data.length < 4) return [];
  const data = Buffer.from(value.data);
  const count = data.readUInt32LE(0);
  const names = [];
  for (let i = 0; i < count; i++) {
    const start = data.readUInt32LE(4 + 4 * i);
    const end = i + 1 < count ? data.readUInt32LE(8 + 4 * i) : data.length;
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
        row.email2 = item.email2EmailAddress;
        row.email3 = item.email3EmailAddress;
        row.company = item.companyName;
        row.mobile = item.mobileTelephoneNumber;
        row.homePhone = item.homeTelephoneNumber;
        row.businessPhone = item.businessTelephoneNumber;
        row.homeStreet = item.homeAddressStreet;
        row.homeCity = item.homeAddressCity;
        row.workStreet = item.workAddressStreet;
        row.workCity = item.workAddressCity;
        row.birthday = item.birthday ? item.birthday.toISOString() : null;
        row.categories = categories(item);
      }
      if (item.messageClass.startsWith('IPM.Task')) row.taskStatus = item.taskStatus;
      if (item.messageClass.startsWith('IPM.Appointment')) row.location = item.location;
      row.attachments = [];
      for (let i = 0; i < item.numberOfAttachments; i++) {
        const a = item.getAttachment(i);
        row.attachments.push({ name: a.longFilename || a.filename, size: a.filesize, mime: a.mimeTag,
                               photo: a.getBooleanItem(0x7fff) });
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
