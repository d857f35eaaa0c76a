-- Tables and seed rows of a new Tabiro database.
--
-- Counts, prices and amounts are declared INTEGER or NUMERIC so that values
-- written as quoted text ('1200') are stored as numbers. Identity columns use
-- AUTOINCREMENT, so ids rise in insertion order and are never reused.

create table tb_ReceiptMain (
    id           integer primary key autoincrement,
    Status       text,
    ReceiptNO    text unique,
    ReceiptDate  text,
    Destination  text,
    StartDate    text,
    Bus          text,
    Grouptype    text,
    MainName     text,
    MainPhone    text,
    MainIDCard   text,
    HeadCount    integer,
    AdultCount   integer,
    ChildCount   integer,
    AdultPrice   numeric,
    ChildPrice   numeric,
    Total        numeric,
    RealTotal    numeric,
    RealTotalBig text,
    Paytype      text,
    Remark       text,
    Creator      text,
    PrintTimes   integer default 0,
    LastPrint    text,
    LastEditor   text,
    LastEditTime text,
    VoidDate     text,
    -- Moved on by every change of the row, so that a save can tell whether the
    -- receipt was changed since it was read (edit times count only seconds).
    RowVersion   integer not null default 0
);
create index ix_ReceiptMain_ReceiptDate on tb_ReceiptMain (ReceiptDate);
-- The list filters by status within a date range.
create index ix_ReceiptMain_Status_ReceiptDate on tb_ReceiptMain (Status, ReceiptDate);
-- The statistics chart adds up the receipts of each day, route, pay type or
-- clerk from a range of one of these alone, without sorting or reading the
-- receipts themselves.
create index ix_ReceiptMain_ChartDay on tb_ReceiptMain (ReceiptDate, Status, RealTotal);
create index ix_ReceiptMain_ChartRoute on tb_ReceiptMain
    (Destination, ReceiptDate, Status, RealTotal, Paytype, Creator);
create index ix_ReceiptMain_ChartPaytype on tb_ReceiptMain
    (Paytype, ReceiptDate, Status, RealTotal, Destination, Creator);
create index ix_ReceiptMain_ChartCreator on tb_ReceiptMain
    (Creator, ReceiptDate, Status, RealTotal, Destination, Paytype);

create table tb_ReceiptDetail (
    ID        integer primary key autoincrement,
    [index]   integer,
    ReceiptNO text,
    Years     text,
    Name      text,
    Phone     text,
    IDCard    text,
    Remark    text
);
-- A receipt's lines in their order, read from the index alone: the statistics
-- list the lines of many receipts without sorting them.
create index ix_ReceiptDetail_ReceiptNO_Index on tb_ReceiptDetail (ReceiptNO, [index]);

-- Every number a receipt was saved under, kept when the receipt is deleted, so
-- that no number is ever given to a second receipt.
create table tb_UsedReceiptNO (
    ReceiptNO text primary key
);

create table tb_ReceiptNO (
    PreCustom text,
    PreDate   integer,
    BeginNum  text
);

create table tb_Guest (
    ID     integer primary key autoincrement,
    Years  text,
    Name   text,
    Phone  text,
    IDCard text,
    Remark text
);
create index ix_Guest_Name_IDCard on tb_Guest (Name, IDCard);

create table tb_Tours (
    ID          integer primary key autoincrement,
    Destination text,
    StartDate   text,
    Bus         text,
    AdultPrice  numeric,
    ChildPrice  numeric,
    Remark      text
);

create table tb_Paytype (
    ID   integer primary key autoincrement,
    Name text
);

create table tb_Remark (
    ID   integer primary key autoincrement,
    Name text
);

-- Password holds a salted hash, or is empty for a user without password.
create table tb_User (
    ID       integer primary key autoincrement,
    RealName text,
    Password text,
    Power    text,
    Status   text
);

create table tb_Setting (
    id     integer primary key,
    Title  text,
    Label  text,
    Remark text,
    Logo   blob,
    QRCode blob
);

-- Row 1: the captions as designed; row 2: the captions shown instead. Every
-- column after Id is one caption, except LOGO and QRCODE.
create table tb_Translate (
    Id integer primary key,
    TabList           text,
    TabEdit           text,
    TourInfo          text,
    GuestInfo         text,
    IssueInfo         text,
    GuestDetail       text,
    Destination       text,
    StartDate         text,
    Bus               text,
    AdultPrice        text,
    ChildPrice        text,
    MainName          text,
    MainPhone         text,
    MainIDCard        text,
    AdultCount        text,
    ChildCount        text,
    HeadCount         text,
    Grouptype         text,
    Grouptype1        text,
    Grouptype2        text,
    ReceiptNO         text,
    ReceiptDate       text,
    DateTo            text,
    Paytype           text,
    Remark            text,
    Total             text,
    TotalDue          text,
    RealTotal         text,
    RealTotalBig      text,
    SerialNo          text,
    Years             text,
    GuestRemark       text,
    Adult             text,
    Child             text,
    CleanInput        text,
    CancelEdit        text,
    EditReceipt       text,
    SaveOnly          text,
    SavePreview       text,
    SavePrint         text,
    Preview           text,
    Print             text,
    Export            text,
    Status            text,
    AdultUnitPrice    text,
    ChildUnitPrice    text,
    Creator           text,
    PrintTimes        text,
    LastPrint         text,
    LastEditor        text,
    LastEditTime      text,
    VoidDate          text,
    MenuSystem        text,
    MenuUser          text,
    MenuPassword      text,
    MenuBackupFolder  text,
    MenuInitialize    text,
    MenuTranslate     text,
    MenuLogo          text,
    MenuQRCodePicture text,
    MenuSetting       text,
    MenuReceiptNO     text,
    MenuTemplate      text,
    MenuRemark        text,
    MenuStat          text,
    MenuHelp          text,
    MenuCalculator    text,
    BottomRemark      text,
    LOGO              blob,
    QRCODE            blob
);

insert into tb_ReceiptNO (PreCustom, PreDate, BeginNum) values ('', 1, '0001');

insert into tb_User (RealName, Password, Power, Status)
values ('超级管理员', '', '超级管理员', '有效');

insert into tb_Setting (id, Title, Label, Remark)
values (1, 'Quvona软件收据', '①存根(白)  ②客户(红)  ③财务(黄)', '此处文字内容可在菜单的[抬头设置]修改');

insert into tb_Translate (
    Id,
    TabList,
    TabEdit,
    TourInfo,
    GuestInfo,
    IssueInfo,
    GuestDetail,
    Destination,
    StartDate,
    Bus,
    AdultPrice,
    ChildPrice,
    MainName,
    MainPhone,
    MainIDCard,
    AdultCount,
    ChildCount,
    HeadCount,
    Grouptype,
    Grouptype1,
    Grouptype2,
    ReceiptNO,
    ReceiptDate,
    DateTo,
    Paytype,
    Remark,
    Total,
    TotalDue,
    RealTotal,
    RealTotalBig,
    SerialNo,
    Years,
    GuestRemark,
    Adult,
    Child,
    CleanInput,
    CancelEdit,
    EditReceipt,
    SaveOnly,
    SavePreview,
    SavePrint,
    Preview,
    Print,
    Export,
    Status,
    AdultUnitPrice,
    ChildUnitPrice,
    Creator,
    PrintTimes,
    LastPrint,
    LastEditor,
    LastEditTime,
    VoidDate,
    MenuSystem,
    MenuUser,
    MenuPassword,
    MenuBackupFolder,
    MenuInitialize,
    MenuTranslate,
    MenuLogo,
    MenuQRCodePicture,
    MenuSetting,
    MenuReceiptNO,
    MenuTemplate,
    MenuRemark,
    MenuStat,
    MenuHelp,
    MenuCalculator,
    BottomRemark
) values (
    1,
    '历史记录',
    '新增单据',
    '景点信息',
    '游客信息',
    '开单信息',
    '游客明细（与上面的游客信息二选一填写）',
    '旅游路线',
    '出发时间',
    '乘车地点',
    '大人单价',
    '小孩单价',
    '游客姓名',
    '联系电话',
    '身份证号',
    '成人人数',
    '儿童人数',
    '总人数',
    '组团方式',
    '散客随团',
    '独立成团',
    '单据编号',
    '开单日期',
    '至',
    '收款方式',
    '收据备注',
    '合计金额',
    '应收金额',
    '实收金额',
    '大写金额',
    '序号',
    '年龄段',
    '游客备注',
    '成人',
    '儿童',
    '清空输入',
    '取消修改',
    '修改单据',
    '仅保存单据',
    '保存并预览',
    '保存并打印',
    '预览',
    '打印',
    '导出',
    '状态',
    '成人单价',
    '儿童单价',
    '开单人',
    '打印次数',
    '最后打印',
    '最后修改人',
    '最后修改时间',
    '作废时间',
    '系统功能',
    '用户管理',
    '修改密码',
    '打开备份目录',
    '一键初始化系统',
    '更改界面文字',
    '设置Logo',
    '设置二维码',
    '抬头设置',
    '收据编号',
    '模板管理',
    '备注',
    '单据统计',
    '帮助',
    '计算器',
    '温馨提示'
);

insert into tb_Translate
select 2,
    TabList,
    TabEdit,
    TourInfo,
    GuestInfo,
    IssueInfo,
    GuestDetail,
    Destination,
    StartDate,
    Bus,
    AdultPrice,
    ChildPrice,
    MainName,
    MainPhone,
    MainIDCard,
    AdultCount,
    ChildCount,
    HeadCount,
    Grouptype,
    Grouptype1,
    Grouptype2,
    ReceiptNO,
    ReceiptDate,
    DateTo,
    Paytype,
    Remark,
    Total,
    TotalDue,
    RealTotal,
    RealTotalBig,
    SerialNo,
    Years,
    GuestRemark,
    Adult,
    Child,
    CleanInput,
    CancelEdit,
    EditReceipt,
    SaveOnly,
    SavePreview,
    SavePrint,
    Preview,
    Print,
    Export,
    Status,
    AdultUnitPrice,
    ChildUnitPrice,
    Creator,
    PrintTimes,
    LastPrint,
    LastEditor,
    LastEditTime,
    VoidDate,
    MenuSystem,
    MenuUser,
    MenuPassword,
    MenuBackupFolder,
    MenuInitialize,
    MenuTranslate,
    MenuLogo,
    MenuQRCodePicture,
    MenuSetting,
    MenuReceiptNO,
    MenuTemplate,
    MenuRemark,
    MenuStat,
    MenuHelp,
    MenuCalculator,
    BottomRemark,
    LOGO,
    QRCODE
from tb_Translate where Id = 1;
