// Prints the folders and items of a .pst as JSON lines, read with the
// pst-extractor package: one line per folder and one per item with its
// subject, message class and a few contact fields, and what a task
// and an appointment carry.
// Contacts also list the raw categories property: pst-extractor's own
// colorCategories reads another layout than a multi-valued string has.
// Usage: node dump.js FILE
const { PSTFile } = require('pst-extractor');
const { RecurrencePattern } = require('pst-extractor/dist/RecurrencePattern.class');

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

// The contact fields listed under pst-extractor's own names.
const contactFields = [
  'givenName', 'surname', 'companyName', 'email2EmailAddress', 'email3EmailAddress',
  'mobileTelephoneNumber', 'homeTelephoneNumber', 'businessTelephoneNumber',
  'homeAddressStreet', 'homeAddressCity', 'workAddressStreet', 'workAddressCity',
];

// An appointment's times, flags and reminder as pst-extractor reads them,
// and its recurrence structure as its own decoder takes it apart.
function appointment(item, row) {
  const iso = (date) => (date ? date.toISOString() : null);
  Object.assign(row, {
    location: item.location, startTime: iso(item.startTime), endTime: iso(item.endTime),
    duration: item.duration, allDay: item.subType, busyStatus: item.busyStatus,
    isRecurring: item.isRecurring, recurrenceType: item.recurrenceType,
    reminderSet: item.reminderSet, reminderDelta: item.reminderDelta,
    sensitivity: item.sensitivity, importance: item.importance, body: item.body,
    categories: categories(item),
  });
  const structure = item.recurrenceStructure;
  if (structure) {
    try {
      row.pattern = new RecurrencePattern(structure).toJSON();
    } catch (e) {
      row.pattern = { error: String(e) };
    }
  }
}

// A task's status, progress, dates (start 0x8104 and due 0x8105 of the task
// set, which pst-extractor has no getters for), reminder and categories.
function task(item, row) {
  const iso = (date) => (date ? date.toISOString() : null);
  const taskDate = (id) => {
    const key = item.pstFile.getNameToIdMapItem(id, PSTFile.PSETID_Task);
    return key === -1 ? null : iso(item.getDateItem(key));
  };
  Object.assign(row, {
    taskStatus: item.taskStatus, percentComplete: item.percentComplete,
    isTaskComplete: item.isTaskComplete, dateCompleted: iso(item.taskDateCompleted),
    startDate: taskDate(0x8104), dueDate: taskDate(0x8105),
    isRecurring: item.isTaskRecurring, reminderSet: item.reminderSet,
    sensitivity: item.sensitivity, importance: item.importance, categories: categories(item),
  });
}

function walk(folder, path, out) {
  out.push({ folder: path, items: folder.contentCount, subfolders: folder.hasSubfolders });
  if (folder.contentCount > 0) {
    let item = folder.getNextChild();
    while (item != null) {
      const row = { folder: path, messageClass: item.messageClass, subject: item.subject };
      if (item.messageClass.startsWith('IPM.Contact')) {
        row.email1 = item.email1EmailAddress;
        for (const field of contactFields) row[field] = item[field];
        row.birthday = item.birthday ? item.birthday.toISOString() : null;
        row.categories = categories(item);
      }
      if (item.messageClass.startsWith('IPM.Task')) task(item, row);
      if (item.messageClass.startsWith('IPM.Appointment')) appointment(item, row);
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
