<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>LanguageDlg</name>
    <message>
        <source>Dialog</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Select Your Language</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>简体中文(中国)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>English(US)</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>MainDialog</name>
    <message>
        <source>请重启程序以使配置生效!</source>
        <translation>Please restart the program for the settings to take effect!</translation>
    </message>
</context>
<context>
    <name>paraConfigDialog</name>
    <message>
        <source>参数配置</source>
        <translation>Parameter Configuration</translation>
    </message>
    <message>
        <source>方向设置</source>
        <translation>Direction</translation>
    </message>
    <message>
        <source>打印起始方向</source>
        <translation>Print start direction</translation>
    </message>
    <message>
        <source>从右向左</source>
        <translation>Right to left</translation>
    </message>
    <message>
        <source>从左向右</source>
        <translation>Left to right</translation>
    </message>
    <message>
        <source>是否开启双向</source>
        <translation>Bidirectional printing</translation>
    </message>
    <message>
        <source>保存</source>
        <translation>Save</translation>
    </message>
    <message>
        <source>彩条设置</source>
        <translation>Colour Strips</translation>
    </message>
    <message>
        <source>左边彩条的间隔mm</source>
        <translation>Left strip spacing (mm)</translation>
    </message>
    <message>
        <source>右边彩条的间隔mm</source>
        <translation>Right strip spacing (mm)</translation>
    </message>
    <message>
        <source>左边彩条的宽度mm</source>
        <translation>Left strip width (mm)</translation>
    </message>
    <message>
        <source>右边彩条的宽度mm</source>
        <translation>Right strip width (mm)</translation>
    </message>
    <message>
        <source>打印参数设置</source>
        <translation>Print Parameters</translation>
    </message>
    <message>
        <source>X偏移mm</source>
        <translation>X offset (mm)</translation>
    </message>
    <message>
        <source>打印速度IPS</source>
        <translation>Print speed (IPS)</translation>
    </message>
    <message>
        <source>Y偏移mm</source>
        <translation>Y offset (mm)</translation>
    </message>
    <message>
        <source>是否跳白</source>
        <translation>Skip blank areas</translation>
    </message>
    <message>
        <source>其他设置</source>
        <translation>Other Settings</translation>
    </message>
    <message>
        <source>打法：</source>
        <translation>Print mode:</translation>
    </message>
    <message>
        <source>小步步长:</source>
        <translation>Small step length:</translation>
    </message>
    <message>
        <source>是否开启大小步</source>
        <translation>Large/small steps</translation>
    </message>
    <message>
        <source>修改方向成功</source>
        <translation>Direction saved</translation>
    </message>
    <message>
        <source>修改彩条成功</source>
        <translation>Colour strips saved</translation>
    </message>
    <message>
        <source>修改打印参数成功</source>
        <translation>Print parameters saved</translation>
    </message>
    <message>
        <source>修改打法成功</source>
        <translation>Print mode saved</translation>
    </message>
</context>
</TS>
